/*
 * beginReferenceLoad arms a pending title, a start time and a new generation. Each
 * pollReferenceLoad then sends at most one query, without artwork, once the next-poll time has
 * passed. handleReply ignores answers from an older generation, schedules the next poll, and once
 * the title is confirmed either ends the load or pauses the app. Moving the generation on is how a
 * reply still in flight is cut off after the load was restarted or abandoned.
 */
#include "plugin/processor/ReferenceLoad.h"

namespace
{
// These apps often start the track again after the first pause.
bool pausesNeedRetries (const juce::String& service)
{
    // The service names are matched exactly and are case-sensitive.
    return service == "spotify" || service == "apple";
}
} // namespace

ReferenceLoad::ReferenceLoad (ProcessorEnvironment& environmentToUse, ProcessorSide& processorToServe,
                              const std::atomic<bool>& keptOnA, std::shared_ptr<std::atomic<bool>> token)
    : environment (environmentToUse), processor (processorToServe), referenceKeptOnA (keptOnA), aliveToken (std::move (token))
{
}

juce::int64 ReferenceLoad::now() const
{
    return environment.platform().clock().wallMillis();
}

void ReferenceLoad::beginReferenceLoad (const juce::String& title, const juce::String& service)
{
    ++referenceLoadGeneration;
    // The title is stored trimmed. An empty or all-space title leaves nothing pending, because
    // isPending tests for a non-empty title.
    pendingReferenceTitle = title.trim();
    pendingReferenceService = service;
    referenceLoadAttempts = 0;
    referenceLoadPollInFlight = false;
    referenceLoadStartMs = now();
    referenceLoadNextPollMs = referenceLoadStartMs + firstQueryAfterMs;
}

void ReferenceLoad::endLoad()
{
    pendingReferenceTitle = {};
}

void ReferenceLoad::pollReferenceLoad()
{
    if (! isPending())
        return;
    const auto time = now();
    // On B the reference is meant to play; after 30 s the confirmation is given up.
    if (processor.isBSelected() || time - referenceLoadStartMs > giveUpAfterMs)
    {
        endLoad();
        // The generation moves on so that a reply still in flight finds nothing to act on.
        ++referenceLoadGeneration;
        return;
    }
    if (referenceLoadPollInFlight || time < referenceLoadNextPollMs)
        return;

    referenceLoadPollInFlight = true;
    environment.player().fetchNowPlayingInfo (
        answerOnMessageThread<NowPlayingInfo> (environment.sharedDispatcher(), aliveToken,
                                               [this, generation = referenceLoadGeneration] (const NowPlayingInfo& info)
                                               { handleReply (info, generation); }),
        false);
}

// Titles are compared trimmed and without regard to case. The snapshot's timestamp is in seconds
// and the start time in milliseconds. Example: for a load started at 5000 ms, a snapshot stamped
// 4.9 s (4900 ms) is rejected, while a timestamp of 0 or below is accepted.
bool ReferenceLoad::confirms (const NowPlayingInfo& info) const
{
    // A snapshot older than the load shows what played before it.
    return info.valid && info.title.trim().equalsIgnoreCase (pendingReferenceTitle)
           && (info.infoTimestampEpoch <= 0.0 || info.infoTimestampEpoch * 1000.0 >= (double) referenceLoadStartMs);
}

void ReferenceLoad::handleReply (const NowPlayingInfo& info, juce::int64 generation)
{
    if (generation != referenceLoadGeneration)
        return;
    referenceLoadPollInFlight = false;
    // The next poll is scheduled 400 ms after any reply of the current generation, whether or not
    // it confirms the title.
    referenceLoadNextPollMs = now() + queryAfterReplyMs;
    if (! confirms (info))
        return;

    // If B is selected or the reference is kept on A, the track is meant to keep playing, so it is
    // left alone.
    if (processor.isBSelected() || referenceKeptOnA.load())
    {
        endLoad();
        return;
    }

    const auto retry = pausesNeedRetries (pendingReferenceService);
    // With no pause sent yet, the app may simply not have started. After a pause, seeing it
    // stopped ends the load.
    if (! info.isPlaying)
    {
        // Not started yet, or our pause took.
        if (referenceLoadAttempts > 0)
            endLoad();
        return;
    }
    if (retry && referenceLoadAttempts >= retriedPauses)
    {
        endLoad();
        return;
    }

    // Other services get a single pause and are done. Spotify and Apple are checked again after
    // 800 ms, for up to 6 pauses.
    ++referenceLoadAttempts;
    environment.player().pauseExternalPlayback();
    if (retry)
        referenceLoadNextPollMs = now() + recheckAfterPauseMs;
    else
        endLoad();
}
