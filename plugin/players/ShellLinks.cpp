/*
 * Validates the few link shapes the music-app control may hand to the shell, and builds app links
 * from them. Each check pairs an exact-case prefix with a tail in which every character must pass
 * a per-character test: letters and digits for Spotify ids, decimal digits for Tidal ids, and
 * printable ASCII outside a small excluded set for web-link tails.
 */
#include "plugin/players/ShellLinks.h"

namespace players
{
namespace
{
const juce::String spotifyTrackPrefix = "spotify:track:";
const juce::String appleMusicWebPrefix = "https://music.apple.com/";
const juce::String videoWatchPrefix = "https://www.youtube.com/watch?v=";
const juce::String videoResultsPrefix = "https://www.youtube.com/results?search_query=";
// Tidal ids longer than this are refused before any link is built, so a 31-digit id gives no link.
constexpr int longestTidalId = 30;

bool isAsciiLetterOrDigit (juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isAsciiDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

template <typename Predicate>
bool allCharacters (const juce::String& text, Predicate predicate)
{
    // An empty text passes, so callers that need a non-empty value check for that themselves.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! predicate (*p))
            return false;
    return true;
}

bool isShellSafeCharacter (juce::juce_wchar c)
{
    // Space, control characters (0x20 and below) and 0x7F upward fail, as does each of the nine
    // listed characters.
    return c > 0x20 && c < 0x7F && juce::String ("\"<>\\^`{|}").indexOfChar (c) < 0;
}

// Exact-case prefix with a tail the shell may see.
bool hasPrefixAndSafeTail (const juce::String& link, const juce::String& prefix)
{
    return link.startsWith (prefix) && isShellSafeLinkTail (link.substring (prefix.length()));
}
} // namespace

bool isSpotifyTrackUri (const juce::String& text)
{
    // Spotify's track ids are 22 letters and digits: a longer "id" (a page's
    // 100 KB, say) is no track, and would only reach the desktop's opener and
    // then wait out the whole opening time.
    constexpr int longestTrackId = 22;
    if (! text.startsWith (spotifyTrackPrefix))
        return false;
    const auto id = text.substring (spotifyTrackPrefix.length());
    return id.isNotEmpty() && id.length() <= longestTrackId && allCharacters (id, isAsciiLetterOrDigit);
}

std::optional<juce::String> appleMusicAppLink (const juce::String& webLink)
{
    if (! hasPrefixAndSafeTail (webLink, appleMusicWebPrefix))
        return std::nullopt;
    return "music://" + webLink.substring (8);
}

std::optional<juce::String> tidalTrackLink (const juce::String& trackId)
{
    if (trackId.isEmpty() || trackId.length() > longestTidalId || ! allCharacters (trackId, isAsciiDigit))
        return std::nullopt;
    return "tidal://track/" + trackId;
}

bool isVideoPageLink (const juce::String& link)
{
    return hasPrefixAndSafeTail (link, videoWatchPrefix) || hasPrefixAndSafeTail (link, videoResultsPrefix);
}

bool isShellSafeLinkTail (const juce::String& tail)
{
    return allCharacters (tail, isShellSafeCharacter);
}
} // namespace players
