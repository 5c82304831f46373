#pragma once

#include "plugin/players/NowPlayingInfo.h"

#include <juce_core/juce_core.h>

#include <functional>

// What the processor asks of the music app that plays the reference. The
// callback of a query may run on any thread; commands return at once.
class ReferencePlayer
{
public:
    using NowPlayingCallback = std::function<void (NowPlayingInfo)>;

    virtual ~ReferencePlayer() = default;

    virtual void fetchNowPlayingInfo (NowPlayingCallback callback, bool withArtwork) = 0;
    virtual void playExternalPlayback() = 0;
    // Moves the selection generation on first, so background work of an
    // earlier selection gives up.
    virtual void pauseExternalPlayback() = 0;
    // Seeks only while the app with this id still shows this track.
    virtual void seekWindowsReferenceTrack (double seconds, const juce::String& appId, const juce::String& trackKey,
                                            bool resume) = 0;
};

// Where no music app can be reached: every query answers the empty record
// at once, as a refused query does, and commands go nowhere.
class AbsentReferencePlayer : public ReferencePlayer
{
public:
    void fetchNowPlayingInfo (NowPlayingCallback callback, bool) override { callback (NowPlayingInfo {}); }
    void playExternalPlayback() override {}
    void pauseExternalPlayback() override {}
    void seekWindowsReferenceTrack (double, const juce::String&, const juce::String&, bool) override {}
};
