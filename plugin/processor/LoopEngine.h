#pragma once

#include "plugin/processor/ProcessorEnvironment.h"
#include "plugin/processor/ProcessorSide.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// Seconds of the reference track the saved state may name; anything else
// (negative, non-finite, absurdly large) is no point at all.
bool isUsableTrackPoint (double seconds);

// Keeps an estimate of the reference player's position from its now-playing
// reports and seeks it back to the loop start when the estimate passes the
// loop end (or the end of the track, for a whole-track loop). Message thread.
class LoopEngine
{
public:
    static constexpr int queryEveryTicks = 10;
    static constexpr juce::int64 queryReplacedAfterMs = 10000;
    static constexpr juce::int64 staleReportMs = 500;
    static constexpr double maxReportAgeSeconds = 21600.0;
    static constexpr double reanchorSeconds = 0.05;
    static constexpr juce::int64 noWrapAfterSeekMs = 2000;

    LoopEngine (ProcessorEnvironment& environment, ProcessorSide& processor, std::shared_ptr<std::atomic<bool>> aliveToken);

    // Each tick: queries the position every 2 s while the loop is on and
    // wraps when due; with the loop off, forgets the estimate.
    void tick();

    // Every seek the user or the sync makes passes through here; the caller
    // seeks to the result.
    double adjustWholeTrackSeek (double seconds);

    double estimate() const { return loopEstimate; }
    bool hasValidReport() const { return loopReportValid; }

private:
    struct Settings
    {
        bool enabled = false;
        bool wholeTrack = false;
        double in = -1.0;
        double out = -1.0;
        juce::String trackKey;
    };

    Settings readSettings() const;
    void refreshLoopPosition();
    void handleReport (const NowPlayingInfo& info);
    void runLoopEngine();
    void seekForLoop (double seconds, const Settings& settings);
    void reset();
    juce::int64 now() const;

    ProcessorEnvironment& environment;
    ProcessorSide& processor;
    std::shared_ptr<std::atomic<bool>> aliveToken;

    juce::String loopSourceApp;
    double loopBasePosition = 0.0;
    double loopDuration = 0.0;
    bool loopPlaying = false;
    bool loopReportValid = false;
    juce::int64 loopBaseTimeMs = 0;
    double loopEstimate = -1.0;
    int loopRefreshCountdown = 0;
    bool loopQueryInFlight = false;
    juce::int64 loopQueryStartedMs = 0;
    double lastReportedElapsed = -1.0;
    bool lastReportedPlaying = false;
    juce::int64 lastSeekMs = 0;     // user and sync seeks
    juce::int64 lastLoopSeekMs = 0; // our own wraps
};
