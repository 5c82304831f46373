/*
 * Maps media app ids to canonical ids, repairs Apple Music's combined artist and album fields, and
 * builds track keys and artwork data URLs. It also converts between seconds and ticks at 1e7 per
 * second, that is, 100 ns per tick.
 */
#include "plugin/players/PlayerIdentity.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

namespace players
{
namespace
{
// Only ASCII A to Z are lowered. All other characters compare as given.
std::string asciiLowerCase (std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    return text;
}

struct CanonicalRow
{
    std::string_view pattern;
    bool isPrefix;
    std::string_view canonical;
};

// Rows are tried in order and the first match wins. Prefix rows match any lowered id that starts
// with the pattern, and the other rows need the whole lowered id to be equal.
constexpr std::array<CanonicalRow, 14> canonicalRows { {
    { "spotify.exe", false, "com.spotify.client" },
    { "spotifyab.spotifymusic_", true, "com.spotify.client" },
    { "com.spotify.client", false, "com.spotify.client" },
    { "tidal.exe", false, "com.tidal.desktop" },
    { "tidal", false, "com.tidal.desktop" },
    { "tidalmusicas.tidal_", true, "com.tidal.desktop" },
    { "com.squirrel.tidal.", true, "com.tidal.desktop" },
    { "com.tidal.desktop", false, "com.tidal.desktop" },
    { "applemusic.exe", false, "com.apple.music" },
    { "applemusicwin.exe", false, "com.apple.music" },
    { "appleinc.applemusic_", true, "com.apple.music" },
    { "appleinc.applemusicwin_", true, "com.apple.music" },
    { "com.apple.music", false, "com.apple.music" },
    { "itunes.exe", false, "com.apple.itunes" },
} };

constexpr double ticksPerSecond = 1.0e7;

bool isTrimmedCharacter (juce::juce_wchar c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Space, EM DASH, space.
const juce::String appleMusicSeparator = juce::String::fromUTF8 ("\x20\xE2\x80\x94\x20");
} // namespace

juce::String canonicalMediaAppId (const juce::String& appId)
{
    const auto lower = asciiLowerCase (appId.toStdString());
    for (const auto& row : canonicalRows)
    {
        const bool matches = row.isPrefix ? std::string_view (lower).starts_with (row.pattern) : lower == row.pattern;
        if (matches)
            return juce::String (std::string (row.canonical));
    }
    // An id with no matching row is returned as given, not lowered.
    return appId;
}

// Only space, tab, CR and LF are trimmed, from both ends.
juce::String trimWhitespace (const juce::String& text)
{
    auto start = text.getCharPointer();
    auto end = start.findTerminatingNull();
    while (start != end && isTrimmedCharacter (*start))
        ++start;
    while (end != start && isTrimmedCharacter (*(end - 1)))
        --end;
    return juce::String (start, end);
}

std::pair<juce::String, juce::String> splitAppleMusicArtist (const juce::String& appId,
                                                             const juce::String& artist,
                                                             const juce::String& album)
{
    const std::pair unchanged { artist, album };
    if (canonicalMediaAppId (appId) != "com.apple.music")
        return unchanged;

    const auto a = trimWhitespace (artist);
    const auto b = trimWhitespace (album);
    // With an empty album, an artist of the form left, separator, right is split into artist and
    // album. Both parts must be non-empty after trimming, otherwise the input is returned
    // unchanged.
    if (b.isEmpty())
    {
        const auto at = a.indexOf (appleMusicSeparator);
        if (at < 0)
            return unchanged;
        const auto left = trimWhitespace (a.substring (0, at));
        const auto right = trimWhitespace (a.substring (at + appleMusicSeparator.length()));
        if (left.isEmpty() || right.isEmpty())
            return unchanged;
        return { left, right };
    }

    // With an album, a trailing separator plus that album is cut from the artist. The strict
    // length check leaves an artist that is only the suffix unchanged. The album is returned as
    // given, untrimmed.
    const auto suffix = appleMusicSeparator + b;
    if (a.length() > suffix.length() && a.endsWith (suffix))
        return { trimWhitespace (a.dropLastCharacters (suffix.length())), album };
    return unchanged;
}

juce::String makeTrackKey (const juce::String& title, const juce::String& artist)
{
    return title + "|" + artist;
}

juce::String artworkDataUrl (const std::vector<uint8_t>& pictureBytes)
{
    // No bytes give an empty string, which readArtworkDataUrl passes on as no artwork.
    if (pictureBytes.empty())
        return {};
    return "data:image/jpeg;base64," + juce::Base64::toBase64 (pictureBytes.data(), pictureBytes.size());
}

std::optional<int64_t> secondsToTicks (double seconds)
{
    // Rejects NaN, infinities, negatives and anything above 1e9 seconds. For example, 1.5 s gives
    // 15000000 ticks, truncated toward zero.
    if (! std::isfinite (seconds) || seconds < 0.0 || seconds > 1.0e9)
        return std::nullopt;
    return static_cast<int64_t> (seconds * ticksPerSecond);
}

double ticksToSeconds (int64_t ticks)
{
    return static_cast<double> (ticks) / ticksPerSecond;
}
} // namespace players
