/*
 * Pins down the plain helpers that name a music app and tidy what its session reports: mapping app
 * ids to one canonical id, splitting an artist field that carries an album, trimming, artwork data
 * URLs and the seconds-to-ticks conversion. Each test walks a table of inputs through one free
 * function and puts the input in the failure message, so a failing row names itself.
 */
#include "plugin/players/PlayerIdentity.h"

#include <gtest/gtest.h>

using namespace players;

namespace
{
// Built from explicit UTF-8 bytes, so the character is the same whatever encoding the source file
// is read in.
const juce::String dash = juce::String::fromUTF8 ("\xE2\x80\x94");
// Only this spaced form counts as the separator; the case with the bare dash between X and Y is
// not split.
const juce::String sep = " " + dash + " ";
} // namespace

TEST (CanonicalMediaAppId, MapsEveryFormOfAKnownAppAndKeepsOthersAsGiven)
{
    // Spelling variants of one app (program file, packaged id with publisher suffix, upper-case
    // id) all map to the lower-case canonical id. Anything unknown, including an empty id, passes
    // through unchanged. The spotifyab row shows the packaged form is only recognised with its
    // underscore.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "Spotify.exe", "com.spotify.client" },
        { "SpotifyAB.SpotifyMusic_zpdnekdrzrea0!Spotify", "com.spotify.client" },
        { "COM.SPOTIFY.CLIENT", "com.spotify.client" },
        { "TIDAL.exe", "com.tidal.desktop" },
        { "tidal", "com.tidal.desktop" },
        { "TIDALMusicAS.TIDAL_x!App", "com.tidal.desktop" },
        { "com.squirrel.TIDAL.TIDAL", "com.tidal.desktop" },
        { "com.tidal.desktop", "com.tidal.desktop" },
        { "AppleMusic.exe", "com.apple.music" },
        { "AppleMusicWin.exe", "com.apple.music" },
        { "AppleInc.AppleMusic_x!App", "com.apple.music" },
        { "AppleInc.AppleMusicWin_x!App", "com.apple.music" },
        { "com.apple.music", "com.apple.music" },
        { "iTunes.exe", "com.apple.itunes" },
        { "MSEdge", "MSEdge" },
        { "spotify.exe.bak", "spotify.exe.bak" },
        { "spotifyab.spotifymusic", "spotifyab.spotifymusic" }, // the prefix needs its underscore
        { "", "" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (canonicalMediaAppId (input), expected) << input;
}

TEST (SplitAppleMusicArtist, UndoesArtistDashAlbumOnlyForAppleMusic)
{
    struct Case
    {
        juce::String app, artist, album, wantArtist, wantAlbum;
    };
    // Only Apple Music ids are split. With an empty album the first separator splits, so X sep Y
    // sep Z gives X and Y sep Z. With a given album the artist must end in sep plus that album
    // (matched ignoring its outer spaces, kept as given). So X sep Y sep Z with album Z gives X
    // sep Y. A non-matching album, a blank head, or an artist no longer than that suffix leaves it
    // unchanged.
    const std::vector<Case> cases {
        { "AppleMusic.exe", "X" + sep + "Y", "", "X", "Y" },
        { "AppleMusic.exe", "X" + sep + "Y", "Y", "X", "Y" },
        { "AppleMusic.exe", "X" + sep + "Y", " Y ", "X", " Y " }, // the album stays as given
        { "AppleMusic.exe", "X" + sep + "Y" + sep + "Z", "", "X", "Y" + sep + "Z" },
        { "AppleMusic.exe", "X" + sep + "Y" + sep + "Z", "Z", "X" + sep + "Y", "Z" },
        { "AppleMusic.exe", "X" + sep + "Y", "Z", "X" + sep + "Y", "Z" },
        { "AppleMusic.exe", "X" + dash + "Y", "", "X" + dash + "Y", "" },
        { "AppleMusic.exe", " " + sep + "Y", "", " " + sep + "Y", "" },
        { "AppleMusic.exe", sep + "Y", "Y", sep + "Y", "Y" }, // not strictly longer than the suffix
        { "Spotify.exe", "X" + sep + "Y", "", "X" + sep + "Y", "" },
    };
    for (const auto& c : cases)
    {
        const auto [artist, album] = splitAppleMusicArtist (c.app, c.artist, c.album);
        EXPECT_EQ (artist, c.wantArtist) << c.artist;
        EXPECT_EQ (album, c.wantAlbum) << c.artist;
    }
}

TEST (TrimWhitespace, TrimsOnlySpaceTabCrLf)
{
    // Only space, tab, CR and LF are removed, from both ends. Inner whitespace stays, and an
    // all-whitespace string becomes empty. The characters in nbsp are not among them, so that
    // string comes back unchanged.
    EXPECT_EQ (trimWhitespace (" \t\r\nab c\n "), "ab c");
    EXPECT_EQ (trimWhitespace (" \t "), "");
    const auto nbsp = juce::String::fromUTF8 ("\xC2\xA0" "a\xC2\xA0");
    EXPECT_EQ (trimWhitespace (nbsp), nbsp);
}

TEST (ArtworkDataUrl, IsStandardPaddedBase64UnderAJpegPrefix)
{
    // Standard alphabet with padding. Three bytes give four characters and no padding; 'M','a'
    // give three characters plus one '='. 0xFB 0xFF shows '+' and '/' rather than a URL-safe
    // alphabet. No bytes give an empty string, not a bare prefix.
    EXPECT_EQ (artworkDataUrl ({ 0xFF, 0xD8, 0xFF }), "data:image/jpeg;base64,/9j/");
    EXPECT_EQ (artworkDataUrl ({ 'M', 'a' }), "data:image/jpeg;base64,TWE=");
    EXPECT_EQ (artworkDataUrl ({ 0xFB, 0xFF }), "data:image/jpeg;base64,+/8=");
    EXPECT_EQ (artworkDataUrl ({}), "");
}

TEST (SecondsToTicks, RefusesWhatCannotBeConverted)
{
    // Ten million ticks per second: 12.34567891 s gives 123456789, and 1e9 s gives 1e16 ticks, the
    // largest accepted. Anything negative, above 1e9, infinite or NaN yields an empty optional.
    EXPECT_EQ (secondsToTicks (12.34567891), 123456789);
    EXPECT_EQ (secondsToTicks (0.0), 0);
    EXPECT_EQ (secondsToTicks (1.0e9), 10'000'000'000'000'000);
    for (const double bad : { -0.5, 1.0e9 + 1.0, 1.0e300, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
        EXPECT_FALSE (secondsToTicks (bad).has_value()) << bad;
}
