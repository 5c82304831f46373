#pragma once

#include "plugin/players/NowPlayingInfo.h"
#include "plugin/processor/HostKind.h"

#include <juce_core/juce_core.h>

#include <cstdint>

class DuoflectProcessor;

// The processor's 200 ms housekeeping on the message thread: whether the
// host still runs the plug-in, the preview latency, pass-through upkeep, the
// one-second now-playing poll, the reference-meter section and the helper,
// the reference-load confirmation and the loop. The A/B switch gets the
// facts it follows (the time, the host running, the pass-through switch) and
// applies its own rules.
class ProcessorTick
{
public:
    static constexpr juce::int64 notRunAfterMs = 300;
    static constexpr int notRunningAfterTicks = 3;
    static constexpr int heartbeatTicksWhenStopped = 8;
    static constexpr int nowPlayingEveryTicks = 5;
    static constexpr juce::int64 nowPlayingReplacedAfterMs = 10000;
    static constexpr juce::int64 underrunLogEveryMs = 10000;

    explicit ProcessorTick (DuoflectProcessor& processor);

    void run();

    bool isHostRunning() const { return notRunTicks < notRunningAfterTicks; }
    // The last now-playing answer saw a valid, playing session.
    bool isExternalPlayerPlaying() const { return externalPlayerPlaying; }

private:
    bool hostMissedThisTick();
    void detectHostRun();
    void upkeepPassThrough();
    void logUnderruns (juce::int64 now);
    void pollNowPlaying();
    void handleNowPlaying (const NowPlayingInfo& info, uint64_t query);
    void upkeepSectionAndHelper();

    DuoflectProcessor& processor;
    const HostKind hostKind;

    int notRunTicks = 0;
    bool bWantedWhenStopped = false;
    int nowPlayingCountdown = 0;
    bool nowPlayingPollInFlight = false;
    juce::int64 nowPlayingPollStartedMs = 0;
    uint64_t nowPlayingQuery = 0;
    bool externalPlayerPlaying = false;
    uint32_t lastLoggedUnderruns = 0;
    juce::int64 lastUnderrunLogMs = 0;
};
