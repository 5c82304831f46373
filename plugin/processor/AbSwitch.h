#pragma once

#include "plugin/processor/LoopEngine.h"
#include "plugin/processor/PassThroughRing.h"
#include "plugin/processor/ProcessorEnvironment.h"
#include "plugin/processor/ProcessorSide.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// What an A/B switch does to the music app that plays the reference: on B it
// starts it (seeking to the sync point first, and giving pass-through a moment
// to silence it), on A it pauses it unless the reference keeps playing
// silenced. It follows the bypass and watches the silencing from the facts the
// tick hands it. The audio path crossfades by itself.
class AbSwitch
{
public:
    static constexpr int silencingAttempts = 25;
    static constexpr int silencingRetryMs = 10;
    // Silencing seen this recently still counts: A may keep the reference
    // running, and the watch on A does not yet call the silencing lost.
    static constexpr juce::int64 silencingHeldForMs = 1500;

    AbSwitch (ProcessorEnvironment& environment, ProcessorSide& processor, PassThroughRing& ring, LoopEngine& loop,
              std::atomic<bool>& referenceKeptOnA, std::shared_ptr<std::atomic<bool>> aliveToken);

    // Any thread: true when the message thread should run `handleUpdate`.
    bool parameterChanged (const juce::String& parameterId, float newValue);
    // Message thread: the side effects of the last selection asked for.
    void handleUpdate();

    // Any thread: runs a change of "streamActive" that must not reach the music app.
    template <typename Change>
    void changeQuietly (Change&& change)
    {
        listenerSuppressed.store (true);
        change();
        listenerSuppressed.store (false);
    }
    // Any thread: the next update acts as B, whatever the parameter says by then.
    void requestB() { bRequested.store (true); }
    bool isBRequested() const { return bRequested.load(); }

    // Message thread, each tick: on entering bypass with B selected the
    // selection falls back to A; on leaving it B is asked for again.
    void followBypass (bool hostRunning);
    // Message thread, each tick: notes when the reference was last silenced,
    // and calls the silencing lost once it has been gone too long on A.
    void watchSilencing (juce::int64 now);
    // Message thread, each tick after `watchSilencing`: whether A keeps the
    // reference running silenced; pauses it when that ends.
    void updateKeptOnA (bool passThroughOn);

    bool isBypassed() const { return lastBypassState || processor.isBypassedByHost(); }
    // B is selected, or A keeps the reference running.
    bool isReferenceWanted() const { return processor.isBSelected() || referenceKeptOnA.load(); }

    // Message thread: the silence watch on A, armed by a switch to A that
    // keeps the reference running.
    bool isSilenceWatchArmed() const { return silenceWatchArmed; }
    juce::int64 keptOnASince() const { return keptOnASinceMs; }

private:
    void switchedToB();
    void switchedToA();
    void seekToSyncPoint();
    void startReferenceWhenSilenced (int generation, int attemptsLeft);
    bool isSilencedOnA();
    bool keepsReferenceOnA (bool passThroughOn) const;
    juce::int64 now() const;

    ProcessorEnvironment& environment;
    ProcessorSide& processor;
    PassThroughRing& ring;
    LoopEngine& loop;
    std::atomic<bool>& referenceKeptOnA;
    std::shared_ptr<std::atomic<bool>> aliveToken;

    // The selection the last change asked for (true = B).
    std::atomic<bool> bRequested { false };
    // Set while a change of "streamActive" must not reach the music app.
    std::atomic<bool> listenerSuppressed { false };

    // Message thread only.
    bool lastBypassState = false;
    juce::int64 lastSilencedMs = 0;
    juce::int64 keptOnASinceMs = 0;
    bool silenceWatchArmed = false;
    bool silenceLost = false;
    int switchGeneration = 0;
};
