#pragma once

#include <juce_core/juce_core.h>

#include <utility>

// Pure rules on the music apps' ids and the texts their sessions report.
namespace players
{
// One id per music app, from an app id, program file name or package id.
juce::String canonicalMediaAppId (const juce::String& appId);

// Without leading and trailing space, tab, CR and LF only.
juce::String trimWhitespace (const juce::String& text);

// Apple Music sends "artist — album" in its artist field; gives (artist, album).
std::pair<juce::String, juce::String> splitAppleMusicArtist (const juce::String& appId,
                                                             const juce::String& artist,
                                                             const juce::String& album);

// Title "|" artist: the identity the seeks compare, byte for byte.
juce::String makeTrackKey (const juce::String& title, const juce::String& artist);

// "data:image/jpeg;base64,..." of the picture's bytes; empty for no bytes.
juce::String artworkDataUrl (const std::vector<uint8_t>& pictureBytes);

// Seconds to 100 ns ticks; empty for a value that is not finite or lies
// outside 0 .. 1e9 s, so that no conversion overflows.
std::optional<int64_t> secondsToTicks (double seconds);
double ticksToSeconds (int64_t ticks);
} // namespace players
