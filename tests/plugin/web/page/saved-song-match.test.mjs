// The saved-song matching rules as tables, on the page's own module loaded
// into node (it has no imports and touches no page).
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const source = readFileSync(new URL("../../../../plugin/web/saved-song-match.js", import.meta.url), "utf8");
const { normaliseSongMetadata, savedMetadataMatches, chooseSavedMatch, knownSongService } = await import(
  `data:text/javascript,${encodeURIComponent(source)}`
);

const song = { title: "Song", artist: "X", album: "Al", durationSeconds: 200 };
const track = (over) => ({ service: "spotify", title: "Song", artist: "X", uri: "spotify:track:a1", ...over });
const playable = (t) => typeof t.uri === "string" || typeof t.url === "string" || typeof t.id === "string";

test("metadata is compared after Unicode, space and case normalising, keeping punctuation", () => {
  const cases = [
    [null, ""],
    [undefined, ""],
    ["  Hello \t  World\n", "hello world"],
    ["Cafe\u0301", "caf\u00e9"],
    ["Song (Remix)", "song (remix)"],
    [42, "42"],
  ];
  for (const [value, expected] of cases) assert.equal(normaliseSongMetadata(value), expected, JSON.stringify(value));
});

test("which catalogue entries are the song playing now", () => {
  const cases = [
    ["same title and artist, any case", track({ title: "song", artist: "x" }), song, "spotify", true],
    ["unknown source takes any service", track({ service: "tidal", id: "1" }), song, null, true],
    ["a known source must be the track's service", track({ service: "tidal", id: "1" }), song, "spotify", false],
    ["a track without a service is Spotify's", { title: "Song", artist: "X", uri: "spotify:track:z" }, song, "spotify", true],
    ["a remix is another song", track({ title: "Song - Remix" }), song, "spotify", false],
    ["an empty artist never matches", track({ artist: "" }), { ...song, artist: " " }, "spotify", false],
    ["guest credit, same album, 1.5 s apart", track({ artist: "X, Guest", album: "al", durationMs: 201500 }), song, "spotify", true],
    ["guest credit, 2.5 s apart", track({ artist: "X, Guest", album: "Al", durationMs: 202500 }), song, "spotify", false],
    ["guest credit, other album", track({ artist: "X, Guest", album: "Live", durationMs: 200000 }), song, "spotify", false],
    ["guest credit, no duration", track({ artist: "X, Guest", album: "Al" }), song, "spotify", false],
    ["guest credit never counts for Apple Music", track({ service: "apple", artist: "X, Guest", album: "Al", durationMs: 200000 }), song, "apple", false],
    ["a longer artist name is not a guest credit", track({ artist: "Xavier", album: "Al", durationMs: 200000 }), song, "spotify", false],
  ];
  for (const [name, candidate, current, source, expected] of cases)
    assert.equal(savedMetadataMatches(candidate, current, source), expected, name);
});

test("choosing the one exact match among search results", () => {
  const guest = (uri, over = {}) => track({ uri, artist: "X, Guest", album: "Al", durationMs: 200500, ...over });
  const cases = [
    ["nothing matches", [track({ title: "Other" })], null],
    ["the exact one wins over a guest release", [guest("spotify:track:g"), track({ uri: "spotify:track:e" })], "spotify:track:e"],
    ["among exact ones the album match first", [track({ uri: "spotify:track:1", album: "Other" }), track({ uri: "spotify:track:2", album: "Al" })], "spotify:track:2"],
    ["then the nearer duration", [
      track({ uri: "spotify:track:far", album: "Al", durationMs: 260000 }),
      track({ uri: "spotify:track:near", album: "Al", durationMs: 199000 }),
    ], "spotify:track:near"],
    ["one guest release is taken", [guest("spotify:track:g")], "spotify:track:g"],
    ["the same guest release twice counts once", [guest("spotify:track:g"), guest("spotify:track:g")], "spotify:track:g"],
    ["several guest releases give no choice", [guest("spotify:track:g1"), guest("spotify:track:g2")], null],
    ["unplayable results are left out", [{ title: "Song", artist: "X" }], null],
    ["not a list", "nope", null],
  ];
  for (const [name, results, expected] of cases)
    assert.equal(chooseSavedMatch(results, song, "spotify", playable)?.uri ?? null, expected, name);
});

test("the source service of the reporting app", () => {
  const cases = [
    [" Spotify.exe ", "spotify"],
    ["com.spotify.client", "spotify"],
    ["SpotifyAB.SpotifyMusic_zpdnekdrzrea0!Spotify", "spotify"],
    ["SpotifyAB.SpotifyMusic_zpdnekdrzrea0!Other", null],
    ["com.tidal.desktop", "tidal"],
    ["AppleInc.AppleMusicWin_nzyj5cx40ttqa!App.Music", "apple"],
    ["AppleMusicWin.exe", "apple"],
    ["AppleInc.AppleMusic_abc1!App", "apple"],
    ["com.apple.Music", "apple"],
    ["iTunes.exe", "apple"],
    ["msedge.exe", null],
    ["", null],
    [undefined, null],
  ];
  for (const [app, expected] of cases) assert.equal(knownSongService(app), expected, String(app));
});
