/*
 * Tracks where the reference player is and loops it, driven by tick on the message thread. Every
 * tenth tick it asks the player for now-playing info. The answer arrives later through the
 * dispatcher in handleReport, which may re-anchor a base position and wall-clock time. Between
 * reports the estimate is that base plus the wall time since the anchor, and runLoopEngine seeks
 * back to the in point once the estimate passes the out point. Seeks made elsewhere go through
 * adjustWholeTrackSeek, which rebases the estimate and records the seek time that filters stale
 * reports and early wraps.
 */
#include "plugin/processor/LoopEngine.h"

#include "plugin/processor/ReferenceAppTiming.h"
#include "plugin/processor/StateKeys.h"

#include <algorithm>
#include <cmath>

namespace
{
// A larger point cannot be a position in a track, and no seek may be built from it.
constexpr double maxTrackSeconds = 1.0e9;

// App ids are compared ignoring case: a session may report an executable
// name in any case, and the canonical id keeps the case it came in.
bool isBrowserApp (const juce::String& appId)
{
    // Linear scan of the fixed browser id list; each id is copied into a juce::String for the
    // case-insensitive compare.
    return std::any_of (referenceapps::browserAppIds.begin(), referenceapps::browserAppIds.end(),
                        [&] (std::string_view id) { return appId.equalsIgnoreCase (juce::String (id.data(), id.size())); });
}

// The view points into the string's own UTF-8 buffer, so it is valid only while that string lives
// unchanged.
std::string_view viewOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// -1 stands for no point; any value failing isUsableTrackPoint maps to it.
double pointOrNone (const juce::var& value)
{
    const auto seconds = static_cast<double> (value);
    return isUsableTrackPoint (seconds) ? seconds : -1.0;
}
} // namespace

bool isUsableTrackPoint (double seconds)
{
    return std::isfinite (seconds) && seconds >= 0.0 && seconds <= maxTrackSeconds;
}

LoopEngine::LoopEngine (ProcessorEnvironment& environmentToUse, ProcessorSide& processorToServe,
                        std::shared_ptr<std::atomic<bool>> token)
    : environment (environmentToUse), processor (processorToServe), aliveToken (std::move (token))
{
}

juce::int64 LoopEngine::now() const
{
    return environment.platform().clock().wallMillis();
}

LoopEngine::Settings LoopEngine::readSettings() const
{
    Settings settings;
    settings.enabled = (bool) processor.getStateProperty (statekeys::loopEnabled, false);
    settings.wholeTrack = (bool) processor.getStateProperty (statekeys::loopWholeTrack, false);
    settings.in = pointOrNone (processor.getStateProperty (statekeys::loopIn, -1.0));
    settings.out = pointOrNone (processor.getStateProperty (statekeys::loopOut, -1.0));
    settings.trackKey = processor.getStateProperty (statekeys::loopTrackKey, juce::String()).toString();
    return settings;
}

void LoopEngine::tick()
{
    // Turning the loop off clears the report and the estimate and zeroes the countdown, so the
    // first tick after it is turned back on queries at once.
    if (! (bool) processor.getStateProperty (statekeys::loopEnabled, false))
    {
        reset();
        return;
    }
    // The countdown starts at 0, so the first tick queries and sets it to 10, then it drops to 9;
    // after nine more ticks it is 0 again, giving one query per queryEveryTicks ticks.
    if (loopRefreshCountdown < 1)
    {
        loopRefreshCountdown = queryEveryTicks;
        refreshLoopPosition();
    }
    --loopRefreshCountdown;
    runLoopEngine();
}

void LoopEngine::reset()
{
    loopReportValid = false;
    loopEstimate = -1.0;
    loopRefreshCountdown = 0;
}

void LoopEngine::refreshLoopPosition()
{
    // A query that never answered is replaced, so one lost answer cannot stop the loop.
    if (loopQueryInFlight && now() - loopQueryStartedMs <= queryReplacedAfterMs)
        return;
    // Marked before asking, so query ticks skip while the answer is pending; handleReport clears
    // it, and after queryReplacedAfterMs a new query goes out anyway.
    loopQueryInFlight = true;
    loopQueryStartedMs = now();
    // The answer is posted to the message thread and handled only while aliveToken holds true.
    environment.player().fetchNowPlayingInfo (
        answerOnMessageThread<NowPlayingInfo> (environment.sharedDispatcher(), aliveToken,
                                               [this] (const NowPlayingInfo& info) { handleReport (info); }),
        false);
}

void LoopEngine::handleReport (const NowPlayingInfo& info)
{
    loopQueryInFlight = false;
    if (! info.valid)
    {
        loopReportValid = false;
        return;
    }

    // A report taken before the last seek (ours or the user's) would pull the
    // estimate back to where the player was.
    const auto timelineMs = info.infoTimestampEpoch * 1000.0;
    const auto lastAnySeekMs = std::max (lastSeekMs, lastLoopSeekMs);
    // Example: a seek at 10,000,600 ms and a report stamped 10,000.0 s (10,000,000 ms) give
    // 10,000,100 > 10,000,000, so the report is ignored; reports stamped less than staleReportMs
    // before the seek still count. A zero seek time or timestamp skips the check.
    if (lastAnySeekMs > 0 && info.infoTimestampEpoch > 0.0 && (double) (lastAnySeekMs - staleReportMs) > timelineMs)
        return;

    const auto settings = readSettings();
    // A whole-track loop drops everything on a report without a title, without a saved key, or
    // whose title|artist differs from the key, so no wrap is made on another track.
    if (settings.wholeTrack
        && (info.title.isEmpty() || settings.trackKey.isEmpty() || info.title + "|" + info.artist != settings.trackKey))
    {
        loopReportValid = false;
        loopEstimate = -1.0;
        return;
    }

    auto position = info.elapsedSeconds;
    // A playing report is advanced by its age; an age of zero or less, or of maxReportAgeSeconds
    // or more, adds nothing.
    if (info.isPlaying && info.infoTimestampEpoch > 0.0)
    {
        const auto ageSeconds = (double) now() / 1000.0 - info.infoTimestampEpoch;
        if (ageSeconds > 0.0 && ageSeconds < maxReportAgeSeconds)
            position += ageSeconds;
    }

    // Re-anchors only when the reported elapsed moved by reanchorSeconds or more, play state
    // changed, or no valid report was held; otherwise the running estimate keeps its base and does
    // not jump on small jitter.
    if (lastReportedElapsed < 0.0 || std::abs (info.elapsedSeconds - lastReportedElapsed) >= reanchorSeconds
        || info.isPlaying != lastReportedPlaying || ! loopReportValid)
    {
        // Clamped to a known duration, so an aged position cannot lie past the end.
        loopBasePosition = info.durationSeconds > 0.0 ? std::min (position, info.durationSeconds) : position;
        loopBaseTimeMs = now();
    }

    lastReportedElapsed = info.elapsedSeconds;
    lastReportedPlaying = info.isPlaying;
    loopSourceApp = info.sourceAppId;
    loopDuration = info.durationSeconds;
    loopPlaying = info.isPlaying;
    loopReportValid = true;
}

void LoopEngine::runLoopEngine()
{
    auto settings = readSettings();
    // A whole-track loop on a known reference app ends one margin before the track end; when the
    // duration is not longer than the margin, the saved out point stays.
    const auto wholeTrackWithKnownApp = settings.wholeTrack && referenceapps::isKnownReferenceApp (viewOf (loopSourceApp))
                                        && loopDuration > referenceapps::referenceAppEndMargin (viewOf (loopSourceApp));
    if (wholeTrackWithKnownApp)
        settings.out = loopDuration - referenceapps::referenceAppEndMargin (viewOf (loopSourceApp));

    // An in point at or after out counts as no loop.
    if (! settings.enabled || settings.in < 0.0 || settings.in >= settings.out || ! loopReportValid || ! loopPlaying)
    {
        loopEstimate = -1.0;
        return;
    }

    const auto previous = loopEstimate;
    const auto time = now();
    // Example: a base of 30.0 s anchored 1500 ms ago gives 31.5 s.
    loopEstimate = (double) (time - loopBaseTimeMs) / 1000.0 + loopBasePosition;

    // Whole-track wraps whenever the estimate is at or past the end. A ranged loop wraps only on
    // the tick that crosses out from below, and not within noWrapAfterSeekMs of a user or sync
    // seek. Example: previous 59.9, out 60.0, estimate 60.05 wraps.
    const auto wraps = wholeTrackWithKnownApp
                           ? loopEstimate >= settings.out
                           : previous >= 0.0 && previous < settings.out && settings.out <= loopEstimate
                                 && ! (lastSeekMs > 0 && time - lastSeekMs < noWrapAfterSeekMs);
    if (wraps)
        seekForLoop (settings.in, settings);
}

void LoopEngine::seekForLoop (double seconds, const Settings& settings)
{
    // The anchor moves to the target at once, so later ticks count from the loop start without
    // waiting for a report.
    const auto target = referenceapps::referenceAppZeroFallback (settings.wholeTrack, viewOf (loopSourceApp), seconds);
    const auto resume = isBrowserApp (loopSourceApp) && settings.wholeTrack && processor.isBSelected();
    environment.player().seekWindowsReferenceTrack (target, loopSourceApp, settings.trackKey, resume);

    const auto time = now();
    loopBasePosition = target;
    loopBaseTimeMs = time;
    loopEstimate = target;
    // Apart from lastSeekMs: it filters stale reports but does not hold off the next wrap.
    lastLoopSeekMs = time;
}

double LoopEngine::adjustWholeTrackSeek (double seconds)
{
    // The seek target is rewritten only with a valid report from a known reference app; otherwise
    // it passes through unchanged.
    if (loopReportValid && referenceapps::isKnownReferenceApp (viewOf (loopSourceApp)))
    {
        const auto settings = readSettings();
        const auto margin = referenceapps::referenceAppEndMargin (viewOf (loopSourceApp));
        // A seek into the last moments of the track while it loops whole on B
        // goes to the start, as the loop would a moment later.
        const auto endScrub = loopPlaying && processor.isBSelected() && settings.enabled && settings.wholeTrack
                              && margin < loopDuration && seconds >= loopDuration - margin;
        seconds = referenceapps::referenceAppZeroFallback (settings.wholeTrack, viewOf (loopSourceApp),
                                                           endScrub ? 0.0 : seconds);
    }

    const auto time = now();
    lastSeekMs = time;
    // A negative target leaves the anchor alone. Clearing lastReportedElapsed makes the next
    // report re-anchor.
    if (seconds >= 0.0 && loopReportValid)
    {
        loopBasePosition = seconds;
        loopBaseTimeMs = time;
        lastReportedElapsed = -1.0;
    }
    return seconds;
}
