#pragma once

#include "plugin/players/PlayersContext.h"

namespace players
{
// Play, pause, next and previous on the current session, with the media key
// as the fallback when there is no session or it refuses. All return at once.
void playExternalPlayback (const Context& context);
void pauseExternalPlayback (const Context& context); // also bumps the selection generation
void nextExternalTrack (const Context& context);
void previousExternalTrack (const Context& context);

// Seeks the current session; false when the position is refused or the pool is full.
bool seekExternalPlayback (const Context& context, double seconds);

// Seeks the reference track only while the app and the track are still the
// ones the caller saw. The app id is compared as its canonical id, ignoring case.
void seekWindowsReferenceTrack (const Context& context, double seconds, const juce::String& appId,
                                const juce::String& trackKey, bool resume);

// Title "|" artist of the session, its artist as reported.
bool sessionTrackMatches (platform::MediaSession& session, const juce::String& trackKey);
} // namespace players
