#pragma once

#include "plugin/players/NowPlayingInfo.h"

#include "platform/Platform.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace players
{
struct PlayersContext;
}

// The music-app control: what the apps play, their transport, seeks of the
// reference track and opening tracks in them. One per process in the plug-in
// (every instance shares the pools and the selection generation); tests make
// one per simulated world.
//
// Every entry point returns at once; the work runs on detached workers that
// keep what they need alive, so this object may go before they end. Callbacks
// run on the worker that did the work, except a refusal (pool full), which
// answers at once on the caller's thread.
class ExternalPlayers
{
public:
    explicit ExternalPlayers (std::shared_ptr<platform::Platform> platform);
    ~ExternalPlayers();

    // Now playing. The callback gets the empty record when nothing plays or on any failure.
    void fetchNowPlayingInfo (std::function<void (NowPlayingInfo)> callback, bool withArtwork);
    void revealNowPlayingApp (std::function<void (bool)> callback);

    // Transport of the current session, with media keys as the fallback.
    void playExternalPlayback();
    void pauseExternalPlayback(); // also bumps the selection generation
    void nextExternalTrack();
    void previousExternalTrack();
    bool seekExternalPlayback (double seconds);
    // Seeks only while the app and the track key (title "|" artist) are the
    // ones the caller saw; the app id is any form of it (compared as its
    // canonical id, ignoring case).
    void seekWindowsReferenceTrack (double seconds, const juce::String& appId, const juce::String& trackKey, bool resume);

    // Opening a track in a music app; `onResult` gets one text, "" = playing.
    using ResultCallback = std::function<void (juce::String)>;
    void selectSpotifyTrack (const juce::String& uri, const juce::String& title, const juce::String& artist, ResultCallback onResult);
    void selectAppleMusicTrack (const juce::String& webLink, const juce::String& title, const juce::String& artist,
                                ResultCallback onResult);
    void selectTidalTrack (const juce::String& trackId, const juce::String& title, const juce::String& artist, ResultCallback onResult);
    void select (const juce::String& uri, const juce::String& title, const juce::String& artist, const juce::String& service,
                 ResultCallback onResult);
    static bool isSpotifyTrackUri (const juce::String& text);

    // Opens a video-service watch or results page in the browser in the
    // background, keeping our window in front (the editor's navigation policy).
    void openYouTubeVideoInBackground (const juce::String& link);

    // Every pause and every new play or open request bumps it; background
    // work gives up once it has moved on.
    int32_t selectionGeneration() const;
    int32_t bumpSelectionGeneration();

    // For the parts of this subsystem and their tests.
    const std::shared_ptr<players::PlayersContext>& context() const { return shared; }

private:
    std::shared_ptr<players::PlayersContext> shared;
};
