// What the page knows of the music app's playback: the last reading, the
// track, and the user's recent actions that readings must not undo.
import { hookList } from "./page-state.js";

export const np = {
  snapshot: { valid: false, elapsedSeconds: 0, durationSeconds: 0, isPlaying: false, receivedAtMs: 0 },
  currentSongInfo: null,
  lastKnownTrackKey: null,
  pendingTrackKey: null,
  invalidPollsInARow: 0,
  hasEverBeenValid: false,
  lastRawElapsed: null,
  lastRawIsPlaying: null,
  lastManualActionAtMs: -Infinity,
  lastCommandedPlaying: null,
  lastUserSeekAtMs: -Infinity,
  ownSeekRawBaseline: null,
  isDragging: false,
  hoverFraction: null,
  timeChipOnly: false,
  artworkKey: undefined,
  // Set once the stored loop and sync point are back; no poll runs before.
  pollingEnabled: false,
};

// Request numbering: an answer to a request sent before the last user action
// or before the newest applied answer is stale.
export const requests = { sent: 0, atLastAction: 0, newestApplied: 0 };

export const onTrackChange = hookList();
export const afterPoll = hookList();
export const onSkip = hookList();
export const onSeek = hookList();
// The loop decides about a press on the bar while a section is armed: it
// returns true when it takes the gesture over.
export const scrubHooks = { takePress: () => false, adjustSeekSeconds: (seconds) => seconds };

export function trackKeyOf(info) {
  return info && info.valid && info.title ? `${info.title}|${info.artist || ""}` : null;
}

export function isAppleMusic(info) {
  return /apple\s*music|com\.apple\.music|AppleInc\.AppleMusic/i.test(info?.sourceAppId || "");
}

export function displayedElapsed(now = Date.now()) {
  const s = np.snapshot;
  if (!s.valid) return 0;
  const moved = s.isPlaying ? (now - s.receivedAtMs) / 1000 : 0;
  const shown = s.elapsedSeconds + moved;
  return s.durationSeconds > 0 ? Math.min(s.durationSeconds, shown) : shown;
}

export function anchorAt(seconds, isPlaying = np.snapshot.isPlaying) {
  np.snapshot = { ...np.snapshot, valid: true, elapsedSeconds: Math.max(0, seconds), isPlaying, receivedAtMs: Date.now() };
}

export function markManualAction() {
  np.lastManualActionAtMs = Date.now();
  requests.atLastAction = requests.sent;
}

export function noteOwnSeek(seconds) {
  np.lastUserSeekAtMs = Date.now();
  np.ownSeekRawBaseline = np.lastRawElapsed;
  anchorAt(seconds);
}
