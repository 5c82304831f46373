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
// silenced. The audio path crossfades by itself.
class AbSwitch
{
public:
    static constexpr int silencingAttempts = 25;
    static constexpr int silencingRetryMs = 10;
    static constexpr juce::int64 silencedOnAForMs = 1500;

    AbSwitch (ProcessorEnvironment& environment, ProcessorSide& processor, PassThroughRing& ring, LoopEngine& loop,
              std::atomic<bool>& referenceKeptOnA, std::shared_ptr<std::atomic<bool>> aliveToken);

    // Any thread: true when the message thread should run `handleUpdate`.
    bool parameterChanged (const juce::String& parameterId, float newValue);
    // Message thread: the side effects of the last selection asked for.
    void handleUpdate();

    bool isBypassed() const { return lastBypassState || processor.isBypassedByHost(); }

    // The selection the last change asked for (true = B).
    std::atomic<bool> bRequested { false };
    // Set while a change of "streamActive" must not reach the music app.
    std::atomic<bool> listenerSuppressed { false };

    // Shared with the tick, message thread only.
    bool lastBypassState = false;
    juce::int64 lastSilencedMs = 0;
    juce::int64 keptOnASinceMs = 0;
    bool silenceWatchArmed = false;
    bool silenceLost = false;
    int switchGeneration = 0;

private:
    void switchedToB();
    void switchedToA();
    void seekToSyncPoint();
    void startReferenceWhenSilenced (int generation, int attemptsLeft);
    bool isSilencedOnA();
    juce::int64 now() const;

    ProcessorEnvironment& environment;
    ProcessorSide& processor;
    PassThroughRing& ring;
    LoopEngine& loop;
    std::atomic<bool>& referenceKeptOnA;
    std::shared_ptr<std::atomic<bool>> aliveToken;
};
