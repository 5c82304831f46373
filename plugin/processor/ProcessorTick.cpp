/*
 * Runs the processor's periodic housekeeping, one step after another in a fixed order, from run().
 * The tick object keeps its own counters between calls: how many calls in a row the host missed,
 * the state of the now-playing query, and the last underrun count logged. The now-playing answer
 * is kept in externalPlayerPlaying, which the reply handler and each later tick both write into
 * the helper section. isHostRunning() reflects the last call's host check.
 */
#include "plugin/processor/ProcessorTick.h"

#include "plugin/processor/DuoflectProcessor.h"
#include "plugin/processor/PassThroughFlags.h"
#include "plugin/processor/SupportLog.h"
#include "shared/SharedField.h"

using shared::loadShared;
using shared::storeShared;

ProcessorTick::ProcessorTick (DuoflectProcessor& processorToServe)
    : processor (processorToServe), hostKind (processorToServe.environment->hostKind())
{
}

void ProcessorTick::run()
{
    // This must come first, since followBypass reads isHostRunning(), which depends on the
    // notRunTicks counter updated here.
    detectHostRun();
    processor.abSwitch.followBypass (isHostRunning());
    processor.updatePreviewState();
    upkeepPassThrough();
    pollNowPlaying();
    upkeepSectionAndHelper();
    processor.referenceLoad.pollReferenceLoad();
    processor.loopEngine.tick();
}

// In Live the plug-in counts as stopped whenever its blocks stop; elsewhere
// only when the host's play head was playing in the last block that came,
// and never under AAX or in Pro Tools, Cubase or Nuendo, which stop calling
// plug-ins that have nothing to do.
bool ProcessorTick::hostMissedThisTick()
{
    // The && chain short-circuits, so justPrepared is only cleared when the host-kind test passes
    // and a block has been stamped. Example: with notRunAfterMs 300, a block stamped at 1000 ms
    // counts as missed once the wall clock reads 1300.
    const auto lastBlockMs = processor.lastBlockStampMs.load();
    return (hostKind.live
            || (processor.wrapperType != juce::AudioProcessor::wrapperType_AAX && ! hostKind.proToolsCubaseOrNuendo
                && processor.hostPlaying.load()))
           && lastBlockMs != 0 && ! processor.justPrepared.exchange (false) && ! processor.isNonRealtime()
           && processor.environment->platform().clock().wallMillis() - lastBlockMs >= notRunAfterMs;
}

void ProcessorTick::detectHostRun()
{
    if (! hostMissedThisTick())
    {
        notRunTicks = 0;
        return;
    }
    // The first missed call in a row records whether B was wanted. The heartbeat is then touched
    // on missed calls 1 to 8. isHostRunning() turns false at the third.
    if (notRunTicks++ == 0)
        bWantedWhenStopped = processor.abSwitch.isReferenceWanted();
    // The audio thread no longer keeps the B-playing stamp fresh.
    if (notRunTicks <= heartbeatTicksWhenStopped && bWantedWhenStopped)
        processor.passThroughRing.touchHeartbeat();
}

void ProcessorTick::upkeepPassThrough()
{
    // The flag is read again on every call, so switching pass-through on or off takes effect at
    // the next tick.
    const auto passThroughOn = settings::passThroughEnabledFlag (processor.environment->platform().folders());
    processor.passThroughRing.setEnabled (passThroughOn);
    const auto now = processor.environment->platform().clock().wallMillis();

    processor.abSwitch.watchSilencing (now);
    logUnderruns (now);
    processor.abSwitch.updateKeptOnA (passThroughOn);
}

void ProcessorTick::logUnderruns (juce::int64 now)
{
    // A log is written at most every 10 s and only when the count has changed. It reports the rise
    // since the last log, for example 3 when the count goes from 12 to 15.
    const auto underruns = (uint32_t) processor.passThroughRing.getUnderruns();
    if (underruns == lastLoggedUnderruns || now - lastUnderrunLogMs < underrunLogEveryMs)
        return;

    const auto* ring = processor.passThroughRing.getSection();
    // Without a mapped ring section the logged capture rate is 0.
    const auto captureRate = ring != nullptr ? loadShared (ring->captureRate) : 0u;
    supportlog::writeSupportLog (processor.environment->platform().folders(), processor.environment->platform().clock(),
                                 "pass-through: " + juce::String (underruns - lastLoggedUnderruns) + " underrun(s); reference "
                                     + juce::String (captureRate) + " Hz, session " + juce::String (processor.getSampleRate())
                                     + " Hz, block " + juce::String (processor.getBlockSize()));
    lastLoggedUnderruns = underruns;
    lastUnderrunLogMs = now;
}

void ProcessorTick::pollNowPlaying()
{
    // The countdown starts at 0, so the first call polls at once. Later polls come every 5 calls.
    // While a query is still waiting the countdown keeps falling, so the poll goes out on the
    // first call after the query is answered or replaced.
    const auto now = processor.environment->platform().clock().wallMillis();
    // A query that never answered is replaced after 10 s, as the loop's is,
    // so one lost answer cannot stop the poll for good.
    const auto pollFree = ! nowPlayingPollInFlight || now - nowPlayingPollStartedMs > nowPlayingReplacedAfterMs;
    if (--nowPlayingCountdown > 0 || ! pollFree)
        return;

    nowPlayingCountdown = nowPlayingEveryTicks;
    nowPlayingPollInFlight = true;
    nowPlayingPollStartedMs = now;
    // Each query carries a new number, and handleNowPlaying drops any answer whose number is out
    // of date. The reply comes back through the shared dispatcher, guarded by the processor's
    // alive token, and this query asks for artwork.
    processor.environment->player().fetchNowPlayingInfo (
        answerOnMessageThread<NowPlayingInfo> (processor.environment->sharedDispatcher(), processor.aliveToken,
                                               [this, query = ++nowPlayingQuery] (const NowPlayingInfo& info)
                                               { handleNowPlaying (info, query); }),
        true);
}

void ProcessorTick::handleNowPlaying (const NowPlayingInfo& info, uint64_t query)
{
    // The answer to a query that was given up and replaced is out of date.
    if (query != nowPlayingQuery)
        return;
    // Clearing this here, and not on a stale answer, keeps the replaced query counted as waiting.
    nowPlayingPollInFlight = false;
    // An invalid answer counts as not playing.
    externalPlayerPlaying = info.valid && info.isPlaying;
    if (info.valid)
    {
        // The app user model id wins over the source app id. When both are empty the requested
        // source stays as it was.
        const auto& source = info.appUserModelId.isNotEmpty() ? info.appUserModelId : info.sourceAppId;
        if (source.isNotEmpty())
            processor.passThroughRing.setRequestedSource (source.toStdString());
    }
    // The section is written straight away so the helper sees the change without waiting for the
    // next tick.
    if (auto* section = processor.helperLink.section)
        storeShared (section->measurement.playerPlaying, externalPlayerPlaying ? uint8_t { 1 } : uint8_t { 0 });
}

void ProcessorTick::upkeepSectionAndHelper()
{
    auto& link = processor.helperLink;
    auto* section = link.section;
    // While the section is unmapped, this call only tries to map it. The writes and the helper
    // upkeep wait for a later tick.
    if (section == nullptr)
    {
        link.mapSection();
        return;
    }
    storeShared (section->measurement.playerPlaying, externalPlayerPlaying ? uint8_t { 1 } : uint8_t { 0 });
    // The heartbeat is stored in whole seconds.
    storeShared (section->pluginHeartbeatMs, processor.environment->platform().clock().wholeSecondMs());
    storeShared (section->referenceActive, processor.abSwitch.isReferenceWanted() ? 1u : 0u);
    link.keepHelperRunning();
}
