/*
 * Declares the track-selection entry points and the fixed texts their callbacks receive. Each
 * entry point answers exactly once: straight away for rejected input, otherwise from a pool
 * worker.
 */
#pragma once

#include "plugin/players/MediaSessionAccess.h"

#include <functional>

namespace players
{
using SelectionResultCallback = std::function<void (juce::String)>;

namespace selectionText
{
// The texts a selection can answer besides the empty string for success. changed means the
// generation moved on, for example through a later selection or a pause. busy means the pool was
// full, no thread started, or the worker could not join the apartment.
inline const juce::String changed = "Playback selection changed.";
inline const juce::String cannotOpen = "Could not open the music app. Install it and sign in, then try again.";
inline const juce::String spotifyTimeout =
    "Spotify opened, but the selected song did not start. Open the song in Spotify and press Play.";
inline const juce::String appTimeout =
    "The track is open in the app. Click its Play button once; this app version did not expose automatic playback.";
inline const juce::String failed = "Could not start the selected track. Open the music app and try again.";
inline const juce::String busy = "Playback is busy. Please try again.";
inline const juce::String spotifyInvalid = "Select the song again from search so its title and artist can be verified.";
inline const juce::String appleMusicInvalid = "Invalid Apple Music track.";
inline const juce::String tidalInvalid = "Invalid Tidal track.";
} // namespace selectionText

// Open a track in the service's app and get it playing; `onResult` gets one
// text ("" = playing). A rejected input answers at once on the caller's thread.
void selectSpotifyTrack (const Context& context, const juce::String& uri, const juce::String& title,
                         const juce::String& artist, SelectionResultCallback onResult);
void selectAppleMusicTrack (const Context& context, const juce::String& webLink, const juce::String& title,
                            const juce::String& artist, SelectionResultCallback onResult);
void selectTidalTrack (const Context& context, const juce::String& trackId, const juce::String& title,
                       const juce::String& artist, SelectionResultCallback onResult);
// The three service entry points call this after their checks. It checks nothing itself, and
// `service` is matched as a lower-case substring of session app ids.
void select (const Context& context, const juce::String& uri, const juce::String& title, const juce::String& artist,
             const juce::String& service, SelectionResultCallback onResult);
} // namespace players
