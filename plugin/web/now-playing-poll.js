// The now-playing poll: readings of what the music app plays, checked and
// smoothed against the page's own playhead and the user's recent actions.
import { callNative } from "./bridge.js";
import { updateMarquee, writeLine } from "./marquee.js";
import { applyCover, updateCoverLabel } from "./now-playing-cover.js";
import { afterPoll, displayedElapsed, np, onTrackChange, requests, trackKeyOf } from "./now-playing-state.js";
import { invalidateAutoMatchHistory, pageState } from "./page-state.js";
import { paintPlayPause } from "./play-button.js";
import { renderProgress } from "./progress-bar.js";

const POLL_MS = 800;
const MANUAL_ACTION_GRACE_MS = 1200;
const POST_ACTION_POLL_MS = 1350;
const OWN_SEEK_TRUST_MS = 8000;
const ECHO_BELIEVE_MS = 2400;
const MAX_AGE_MS = 6 * 3600 * 1000;

const byId = (id) => document.getElementById(id);
const titleEl = byId("np-title");
const artistEl = byId("np-artist");

export function schedulePoll(delayMs) {
  setTimeout(pollNowPlaying, delayMs);
}
export function schedulePostActionPoll() {
  schedulePoll(POST_ACTION_POLL_MS);
}

function showNothingKnown() {
  np.currentSongInfo = null;
  np.snapshot = { ...np.snapshot, valid: false };
  np.lastRawElapsed = null;
  np.lastRawIsPlaying = null;
  writeLine(titleEl, pageState.bSelected ? "External source" : "Nothing playing");
  writeLine(artistEl, pageState.bSelected ? "Track info not available" : "");
  applyCover(null, "");
}

function isPlausibleAnswer(info) {
  return info && typeof info === "object" && info.valid === true;
}

function applyAnswer(info) {
  const now = Date.now();
  const wantsPlayback = np.lastCommandedPlaying ?? pageState.bSelected;
  const playing = info?.isPlaying === true;
  const valid = isPlausibleAnswer(info) && !(wantsPlayback && !playing);

  const key = valid ? trackKeyOf(info) : null;
  if (key && np.lastKnownTrackKey && key !== np.lastKnownTrackKey) {
    if (np.pendingTrackKey === key) {
      np.lastKnownTrackKey = key;
      np.pendingTrackKey = null;
      invalidateAutoMatchHistory();
      callNative("resetSpectrum", "b");
      callNative("resetIntegrated", "b");
      onTrackChange(key);
    } else {
      np.pendingTrackKey = key;
    }
  } else {
    np.pendingTrackKey = null;
    if (key && !np.lastKnownTrackKey) np.lastKnownTrackKey = key;
  }

  if (!valid) {
    np.invalidPollsInARow += 1;
    if (!np.hasEverBeenValid || np.invalidPollsInARow >= 2) showNothingKnown();
    return;
  }
  np.invalidPollsInARow = 0;
  np.hasEverBeenValid = true;

  const raw = Number(info.elapsedSeconds) || 0;
  const duration = Math.max(0, Number(info.durationSeconds) || 0);
  const stampMs = (Number(info.infoTimestampEpoch) || 0) * 1000;
  const ageMs = now - stampMs;
  let corrected = raw + (playing && ageMs >= 0 && ageMs <= MAX_AGE_MS ? ageMs / 1000 : 0);
  if (duration > 0) corrected = Math.min(corrected, duration);

  const s = np.snapshot;
  const shown = displayedElapsed(now);
  const rawSame = np.lastRawElapsed !== null && Math.abs(raw - np.lastRawElapsed) <= 0.05;
  const unchanged = rawSame && playing === np.lastRawIsPlaying;
  const predates = np.lastUserSeekAtMs > 0 && stampMs > 0 && stampMs < np.lastUserSeekAtMs - 500;
  const echoes = now - np.lastUserSeekAtMs <= OWN_SEEK_TRUST_MS && np.ownSeekRawBaseline !== null && Math.abs(raw - np.ownSeekRawBaseline) <= 0.05;
  const agrees = playing === s.isPlaying && Math.abs(corrected - shown) <= (playing ? 0.25 : 0.05);

  if (s.valid && (unchanged || predates || echoes || agrees)) {
    np.snapshot = { ...s, durationSeconds: duration };
    if (echoes && !rawSame && playing !== s.isPlaying && now - np.lastManualActionAtMs > ECHO_BELIEVE_MS)
      np.snapshot = { valid: true, elapsedSeconds: shown, durationSeconds: duration, isPlaying: playing, receivedAtMs: now };
  } else {
    np.snapshot = { valid: true, elapsedSeconds: corrected, durationSeconds: duration, isPlaying: playing, receivedAtMs: now };
  }
  if (!unchanged && !predates && !echoes) np.ownSeekRawBaseline = null;
  np.lastRawElapsed = raw;
  np.lastRawIsPlaying = playing;
  np.currentSongInfo = info;

  writeLine(titleEl, typeof info.title === "string" && info.title ? info.title : "(untitled)");
  const artistLine = [info.artist, info.album].filter((part) => typeof part === "string" && part).join(" - ");
  writeLine(artistEl, artistLine);
  applyCover(key, info.artworkDataUrl);
  updateCoverLabel();
}

export function pollNowPlaying() {
  if (!np.pollingEnabled) return;
  const request = ++requests.sent;
  callNative("getNowPlayingInfo").then((info) => {
    const withinGrace = Date.now() - np.lastManualActionAtMs < MANUAL_ACTION_GRACE_MS;
    if (withinGrace || request <= requests.atLastAction || request < requests.newestApplied) return;
    requests.newestApplied = request;
    applyAnswer(info);
    paintPlayPause();
    renderProgress(true);
    afterPoll();
  });
}

// The poll starts once the loop restore enables it.
export function startNowPlayingPolling() {
  np.pollingEnabled = true;
  pollNowPlaying();
}

export function installNowPlayingPoll() {
  showNothingKnown();
  // The lines start their marquee once the page font has come.
  document.fonts?.ready.then(() => {
    updateMarquee(titleEl);
    updateMarquee(artistEl);
  });
  setInterval(pollNowPlaying, POLL_MS);
}
