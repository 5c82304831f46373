// The scrub bar's drawing: the played part, the two clocks and the hover
// time chip. Between readings the playhead moves on its own.
import { writeStyle, writeText } from "./dom.js";
import { displayedElapsed, np } from "./now-playing-state.js";
import { designRect, toDesignX } from "./stage.js";

const REDRAW_MS = 30;

const byId = (id) => document.getElementById(id);
const track = byId("np-progress-track");
const fillEl = byId("np-progress-fill");
const ghost = byId("np-hover-ghost");
const hoverTime = byId("np-hover-time");
const elapsedEl = byId("np-elapsed");
const durationEl = byId("np-duration");

export function formatClock(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) return "--:--";
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

export function fractionToPercent(fraction) {
  return `${(Math.min(1, Math.max(0, fraction)) * 100).toFixed(3)}%`;
}

let lastRedrawAt = -Infinity;
const progress = { frame: 0 };

// The playhead moves on its own only while the music app plays; otherwise
// each change draws itself and no frame is asked for.
function keepProgressMoving() {
  if (!progress.frame && np.snapshot.valid && np.snapshot.isPlaying) progress.frame = requestAnimationFrame(progressLoop);
}

function progressLoop() {
  progress.frame = 0;
  renderProgress();
}

export function renderProgress(force = false) {
  keepProgressMoving();
  if (np.isDragging && !force) return;
  const now = performance.now();
  if (!force && now - lastRedrawAt < REDRAW_MS) return;
  lastRedrawAt = now;
  const s = np.snapshot;
  if (!s.valid) {
    writeStyle(fillEl, "width", "0%");
    writeText(elapsedEl, "--:--");
    writeText(durationEl, "--:--");
  } else {
    const shown = displayedElapsed();
    writeStyle(fillEl, "width", s.durationSeconds > 0 ? `${Math.min(100, (shown / s.durationSeconds) * 100).toFixed(3)}%` : "0%");
    writeText(elapsedEl, formatClock(shown));
    writeText(durationEl, formatClock(s.durationSeconds));
  }
  paintHover();
}

export function paintHover() {
  const s = np.snapshot;
  const visible = np.hoverFraction !== null && s.valid && s.durationSeconds > 0;
  hoverTime.classList.toggle("visible", visible);
  writeStyle(ghost, "width", visible && !np.isDragging && !np.timeChipOnly ? fractionToPercent(np.hoverFraction) : "0%");
  if (!visible) return;
  hoverTime.textContent = formatClock(np.hoverFraction * s.durationSeconds);
  const barWidth = track.clientWidth;
  const half = Math.round(hoverTime.offsetWidth / 2);
  const x = Math.min(barWidth - half, Math.max(half, np.hoverFraction * barWidth));
  hoverTime.style.left = `${x}px`;
}

// The time chip over the bar at a fraction, without the hover ghost (null hides it).
export function showTimeChipAt(fraction) {
  np.hoverFraction = fraction;
  np.timeChipOnly = fraction !== null;
  paintHover();
}

// A seek's target drawn at once, before the app confirms it.
export function showSeekTarget(seconds, durationSeconds) {
  writeStyle(fillEl, "width", fractionToPercent(seconds / durationSeconds));
  writeText(elapsedEl, formatClock(seconds));
}

export function barFraction(clientX) {
  const rect = designRect(track);
  return Math.min(1, Math.max(0, (toDesignX(clientX) - rect.left) / rect.width));
}
