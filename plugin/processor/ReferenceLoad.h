#pragma once

#include "plugin/processor/ProcessorEnvironment.h"
#include "plugin/processor/ProcessorSide.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// Watches the music app after the page asked it to open a reference track,
// until the expected title shows up; then pauses it while A is heard (music
// apps start what they open), or leaves it playing on B. Message thread.
class ReferenceLoad
{
public:
    static constexpr juce::int64 firstQueryAfterMs = 500;
    static constexpr juce::int64 queryAfterReplyMs = 400;
    static constexpr juce::int64 recheckAfterPauseMs = 800;
    static constexpr juce::int64 giveUpAfterMs = 30000;
    static constexpr int retriedPauses = 6;

    ReferenceLoad (ProcessorEnvironment& environment, ProcessorSide& processor, const std::atomic<bool>& referenceKeptOnA,
                   std::shared_ptr<std::atomic<bool>> aliveToken);

    void beginReferenceLoad (const juce::String& title, const juce::String& service);
    // Each tick.
    void pollReferenceLoad();

    bool isPending() const { return pendingReferenceTitle.isNotEmpty(); }

private:
    void handleReply (const NowPlayingInfo& info, juce::int64 generation);
    bool confirms (const NowPlayingInfo& info) const;
    void endLoad();
    juce::int64 now() const;

    ProcessorEnvironment& environment;
    ProcessorSide& processor;
    const std::atomic<bool>& referenceKeptOnA;
    std::shared_ptr<std::atomic<bool>> aliveToken;

    juce::String pendingReferenceTitle;
    juce::String pendingReferenceService;
    int referenceLoadAttempts = 0;
    juce::int64 referenceLoadStartMs = 0;
    juce::int64 referenceLoadNextPollMs = 0;
    juce::int64 referenceLoadGeneration = 0;
    bool referenceLoadPollInFlight = false;
};
