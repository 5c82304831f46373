// The loop and the sync point as the page holds them, and the whole-song
// loop's end for the app that plays.
import { np } from "./now-playing-state.js";
import { KNOWN_REFERENCE_APPS, OTHER_APP_END_MARGIN_SECONDS } from "./native-facts.js";

export const loop = {
  enabled: false,
  wholeTrack: false,
  inSeconds: null,
  outSeconds: null,
  hasBeenInside: false,
  rangeStart: null,
  rangeEnd: null,
  lastChecked: null,
  ready: false,
  demoShown: false,
};
export const sync = { enabled: false, seconds: 0, trackKey: null, ready: false };

export const validDuration = () => (np.snapshot.valid && np.snapshot.durationSeconds > 0 ? np.snapshot.durationSeconds : 0);

export function sourceApp() {
  return np.currentSongInfo?.sourceAppId || "";
}

// The apps whose whole-song loop wraps early are the known reference apps.
export function usesEarlyWholeTrackWrap() {
  return KNOWN_REFERENCE_APPS.has(sourceApp());
}

export function wholeTrackLoopEnd() {
  const lead = KNOWN_REFERENCE_APPS.get(sourceApp())?.endMarginSeconds ?? OTHER_APP_END_MARGIN_SECONDS;
  return Math.max(0, np.snapshot.durationSeconds - lead);
}

export function sectionArmed() {
  return loop.enabled && !loop.wholeTrack;
}

export function syncWillJump() {
  const duration = np.snapshot.durationSeconds;
  return sync.enabled && np.snapshot.valid && sync.seconds >= 0 && (!(duration > 0) || sync.seconds < duration - 1);
}
