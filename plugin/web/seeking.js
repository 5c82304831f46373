// Seeking in the music app from the scrub bar: a press, a drag or another
// module's request. Seeks are paced so the app is never flooded.
import { callNative } from "./bridge.js";
import { isAppleMusic, markManualAction, noteOwnSeek, np, onSeek, scrubHooks } from "./now-playing-state.js";
import { invalidateAutoMatchHistory } from "./page-state.js";
import { barFraction, paintHover, renderProgress, showSeekTarget } from "./progress-bar.js";

const SEEK_SPACING_MS = 50;

const track = document.getElementById("np-progress-track");

// One seek in flight, the latest target wins, at most one per 50 ms; the
// release position is always sent.
const seeks = { inFlight: false, pending: null, lastSentAt: -Infinity, timer: 0 };

function pumpSeeks() {
  if (seeks.inFlight || seeks.pending === null || seeks.timer) return;
  const wait = seeks.lastSentAt + SEEK_SPACING_MS - performance.now();
  if (wait > 0) {
    seeks.timer = setTimeout(() => {
      seeks.timer = 0;
      pumpSeeks();
    }, wait);
    return;
  }
  const args = seeks.pending;
  seeks.pending = null;
  seeks.inFlight = true;
  seeks.lastSentAt = performance.now();
  callNative("seekExternalPlayback", ...args).then(() => {
    seeks.inFlight = false;
    pumpSeeks();
  });
}

export function seekToFraction(fraction) {
  invalidateAutoMatchHistory();
  const s = np.snapshot;
  if (!s.valid || !(s.durationSeconds > 0)) return;
  markManualAction();
  const seconds = scrubHooks.adjustSeekSeconds(fraction * s.durationSeconds);
  noteOwnSeek(seconds);
  showSeekTarget(seconds, s.durationSeconds);
  const info = np.currentSongInfo;
  seeks.pending = isAppleMusic(info) ? [seconds, info.sourceAppId, `${info.title || ""}|${info.artist || ""}`] : [seconds];
  pumpSeeks();
  onSeek(seconds);
}

export function installScrubbing() {
  // The press and each move that changes the place seek; the release only ends
  // the hold, so a click is one seek.
  let scrubbedTo = null;
  track.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) return;
    const s = np.snapshot;
    if (!s.valid || !(s.durationSeconds > 0)) return;
    // The bar is held for a seek and for drawing a section alike.
    np.isDragging = true;
    track.classList.add("dragging");
    track.setPointerCapture(event.pointerId);
    scrubbedTo = scrubHooks.takePress(event) ? null : barFraction(event.clientX);
    if (scrubbedTo !== null) seekToFraction(scrubbedTo);
  });
  track.addEventListener("pointermove", (event) => {
    np.hoverFraction = barFraction(event.clientX);
    np.timeChipOnly = false;
    if (np.isDragging && scrubbedTo !== null && np.hoverFraction !== scrubbedTo) {
      scrubbedTo = np.hoverFraction;
      seekToFraction(scrubbedTo);
    }
    paintHover();
  });
  const release = () => {
    if (!np.isDragging) return;
    np.isDragging = false;
    track.classList.remove("dragging");
    renderProgress(true);
  };
  track.addEventListener("pointerup", release);
  track.addEventListener("pointercancel", release);
  track.addEventListener("pointerleave", () => {
    np.hoverFraction = null;
    paintHover();
  });
}
