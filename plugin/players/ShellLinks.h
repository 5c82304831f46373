#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The only links the music-app control hands to the shell, and their checks.
namespace players
{
// "spotify:track:" followed by one or more ASCII letters or digits.
bool isSpotifyTrackUri (const juce::String& text);

// The app link "music://..." for an Apple Music web link; empty when the link is not one.
std::optional<juce::String> appleMusicAppLink (const juce::String& webLink);

// "tidal://track/<id>" for an id of 1 to 30 decimal digits; empty otherwise.
std::optional<juce::String> tidalTrackLink (const juce::String& trackId);

// A video-service watch or results page.
bool isVideoPageLink (const juce::String& link);

// Printable ASCII without space, quote, angle brackets, backslash, caret,
// backtick, braces or bar: nothing a handler's command line could mistake.
bool isShellSafeLinkTail (const juce::String& tail);
} // namespace players
