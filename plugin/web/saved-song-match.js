// Deciding whether a catalogue entry is the song a music app reports. Pure:
// no page state, so the rules can be checked on their own.

export function normaliseSongMetadata(value) {
  return String(value ?? "").normalize("NFC").trim().replace(/\s+/g, " ").toLowerCase();
}

function durationDistance(track, song) {
  const ms = track.durationMs;
  const seconds = song.durationSeconds;
  const usable = (x) => typeof x === "number" && Number.isFinite(x) && x > 0;
  return usable(ms) && usable(seconds) ? Math.abs(ms - seconds * 1000) : Infinity;
}

function albumMatches(track, song) {
  const album = normaliseSongMetadata(song.album);
  return album !== "" && album === normaliseSongMetadata(track.album);
}

// 2: same title and artist; 1: a Spotify release credited to the artist and
// guests, on the same album and of the same length; 0: not this song.
function matchKind(track, song, sourceService) {
  if (!track || !song) return 0;
  if (sourceService && sourceService !== (track.service || "spotify")) return 0;
  const title = normaliseSongMetadata(song.title);
  const artist = normaliseSongMetadata(song.artist);
  if (!title || !artist || title !== normaliseSongMetadata(track.title)) return 0;
  const trackArtist = normaliseSongMetadata(track.artist);
  if (trackArtist === artist) return 2;
  const guestRelease = sourceService === "spotify" && trackArtist.startsWith(`${artist}, `);
  return guestRelease && albumMatches(track, song) && durationDistance(track, song) <= 2000 ? 1 : 0;
}

export function savedMetadataMatches(track, song, sourceService) {
  return matchKind(track, song, sourceService) > 0;
}

export function chooseSavedMatch(results, song, sourceService, isPlayable) {
  const scored = (Array.isArray(results) ? results : [])
    .filter((track) => track && typeof track === "object" && isPlayable(track))
    .map((track) => ({ track, kind: matchKind(track, song, sourceService) }))
    .filter(({ kind }) => kind > 0);
  let candidates = scored.filter(({ kind }) => kind === 2).map(({ track }) => track);
  if (candidates.length === 0) {
    const unique = new Map();
    for (const { track } of scored) {
      const key = track.uri ?? track.url ?? track.id;
      if (!unique.has(key)) unique.set(key, track);
    }
    candidates = [...unique.values()];
    if (candidates.length !== 1) return null;
  }
  const rank = (track) => [albumMatches(track, song) ? 0 : 1, durationDistance(track, song)];
  candidates.sort((x, y) => {
    const [ax, dx] = rank(x);
    const [ay, dy] = rank(y);
    return ax - ay || (dx === dy ? 0 : dx < dy ? -1 : 1);
  });
  return candidates[0] ?? null;
}

// Which catalogue the reporting app belongs to; null for anything else (a
// web browser, for one).
export function knownSongService(sourceAppId) {
  const app = String(sourceAppId ?? "").trim().toLowerCase();
  if (app === "applemusicwin.exe" || /^appleinc\.applemusicwin_[a-z0-9]+![a-z0-9.]+$/.test(app)) return "apple";
  if (app === "com.tidal.desktop") return "tidal";
  if (app === "com.spotify.client" || app === "spotify.exe" || /^spotifyab\.spotifymusic_[a-z0-9]+!spotify$/.test(app)) return "spotify";
  if (["com.apple.music", "com.apple.itunes", "itunes.exe", "applemusic.exe"].includes(app)) return "apple";
  if (/^appleinc\.applemusic_[a-z0-9]+!app$/.test(app)) return "apple";
  return null;
}
