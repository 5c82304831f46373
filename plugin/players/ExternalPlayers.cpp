/*
 * Implements ExternalPlayers as a thin front. Each method forwards to the players function of the
 * same name and passes the shared PlayersContext, so all state lives in that context, not in this
 * object. Passing the shared_ptr lets the workers those functions start keep the context after
 * this object is destroyed. The two generation methods read and advance the counter that
 * background work compares against.
 */
#include "plugin/players/ExternalPlayers.h"

#include "plugin/players/FocusGuard.h"
#include "plugin/players/NowPlaying.h"
#include "plugin/players/PlayersContext.h"
#include "plugin/players/ShellLinks.h"
#include "plugin/players/TrackSelection.h"
#include "plugin/players/TransportCommands.h"

// The platform is moved into the one context that every call shares. The context is created here
// and never replaced, because context() hands out only a const reference.
ExternalPlayers::ExternalPlayers (std::shared_ptr<platform::Platform> platform)
    : shared (std::make_shared<players::PlayersContext> (std::move (platform)))
{
}

ExternalPlayers::~ExternalPlayers() = default;

void ExternalPlayers::fetchNowPlayingInfo (std::function<void (NowPlayingInfo)> callback, bool withArtwork)
{
    players::fetchNowPlayingInfo (shared, std::move (callback), withArtwork);
}

void ExternalPlayers::revealNowPlayingApp (std::function<void (bool)> callback)
{
    players::revealNowPlayingApp (shared, std::move (callback));
}

void ExternalPlayers::playExternalPlayback()
{
    players::playExternalPlayback (shared);
}

void ExternalPlayers::pauseExternalPlayback()
{
    players::pauseExternalPlayback (shared);
}

void ExternalPlayers::nextExternalTrack()
{
    players::nextExternalTrack (shared);
}

void ExternalPlayers::previousExternalTrack()
{
    players::previousExternalTrack (shared);
}

// The only transport call with a result; its bool comes straight from the players function.
bool ExternalPlayers::seekExternalPlayback (double seconds)
{
    return players::seekExternalPlayback (shared, seconds);
}

void ExternalPlayers::seekWindowsReferenceTrack (double seconds, const juce::String& appId, const juce::String& trackKey, bool resume)
{
    players::seekWindowsReferenceTrack (shared, seconds, appId, trackKey, resume);
}

void ExternalPlayers::selectSpotifyTrack (const juce::String& uri, const juce::String& title, const juce::String& artist,
                                          ResultCallback onResult)
{
    players::selectSpotifyTrack (shared, uri, title, artist, std::move (onResult));
}

void ExternalPlayers::selectAppleMusicTrack (const juce::String& webLink, const juce::String& title, const juce::String& artist,
                                             ResultCallback onResult)
{
    players::selectAppleMusicTrack (shared, webLink, title, artist, std::move (onResult));
}

void ExternalPlayers::selectTidalTrack (const juce::String& trackId, const juce::String& title, const juce::String& artist,
                                        ResultCallback onResult)
{
    players::selectTidalTrack (shared, trackId, title, artist, std::move (onResult));
}

void ExternalPlayers::select (const juce::String& uri, const juce::String& title, const juce::String& artist,
                              const juce::String& service, ResultCallback onResult)
{
    players::select (shared, uri, title, artist, service, std::move (onResult));
}

// Static, because it needs only the text and no context.
bool ExternalPlayers::isSpotifyTrackUri (const juce::String& text)
{
    return players::isSpotifyTrackUri (text);
}

void ExternalPlayers::openYouTubeVideoInBackground (const juce::String& link)
{
    players::openYouTubeVideoInBackground (shared, link);
}

int32_t ExternalPlayers::selectionGeneration() const
{
    // An atomic load, so callers on any thread can read it while workers advance it.
    return shared->selectionGeneration.load();
}

int32_t ExternalPlayers::bumpSelectionGeneration()
{
    // Returns the context's new value, which a caller can keep and compare against later.
    return shared->bumpSelectionGeneration();
}
