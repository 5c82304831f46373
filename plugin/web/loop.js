// Loop and sync points on the scrub bar. The processor loops and jumps; the
// page keeps the points, draws them, lets them be edited, stores them and
// moves its own playhead display round the loop.
import { callNative } from "./bridge.js";
import {
  afterPoll, anchorAt, barFraction, displayedElapsed, formatClock, fractionToPercent, markManualAction,
  np, onSeek, onSkip, onTrackChange, renderProgress, scrubHooks, seekToFraction, showTimeChipAt, startNowPlayingPolling,
} from "./now-playing.js";
import { reducedMotion } from "./page-state.js";

const LOOP_CHECK_MS = 200;
const USER_SEEK_GRACE_MS = 2000;
const PERSIST_DELAY_MS = 150;
const LOOP_DEMO_MS = 2900;
const LOOP_DEMO_FADE_MS = 140;
const DRAG_THRESHOLD_FRACTION = 0.035;
const EARLY_WRAP_APPS = ["com.tidal.desktop", "com.google.chrome", "com.spotify.client"];

const el = (id) => document.getElementById(id);
const loopButton = el("loop-toggle-btn");
const modeLetter = el("repeat-one");
const syncButton = el("sync-btn");
const syncLine = el("np-sync-line");
const band = el("np-loop-range");
const popover = el("loop-timing-popover");
const actions = document.querySelector(".timeline-loop-actions");
const inField = el("loop-in-input");
const outField = el("loop-out-input");
const demo = el("loop-demo");
const track = el("np-progress-track");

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

const sent = { loop: null, sync: null };
const timers = { loop: 0, sync: 0, demo: 0 };

const validDuration = () => (np.snapshot.valid && np.snapshot.durationSeconds > 0 ? np.snapshot.durationSeconds : 0);

// ---- whole-track wrap ----

function sourceApp() {
  return np.currentSongInfo?.sourceAppId || "";
}

export function usesEarlyWholeTrackWrap() {
  return EARLY_WRAP_APPS.includes(sourceApp());
}

export function wholeTrackLoopEnd() {
  const app = sourceApp();
  const lead = app === "com.spotify.client" ? 2.0 : app === "com.tidal.desktop" || app === "com.google.chrome" ? 0.8 : 0.35;
  return Math.max(0, np.snapshot.durationSeconds - lead);
}

// ---- state changes ----

export function setLoopEnabled(enabled, wholeTrack = false) {
  loop.enabled = Boolean(enabled);
  loop.wholeTrack = loop.enabled && Boolean(wholeTrack);
  loopButton.classList.toggle("active", loop.enabled);
  loopButton.setAttribute("aria-pressed", String(loop.enabled));
  if (loop.enabled) modeLetter.textContent = loop.wholeTrack ? "1" : "S";
  const label = !loop.enabled ? "Loop: off" : loop.wholeTrack ? "Loop: full song" : "Loop: section";
  loopButton.setAttribute("aria-label", label);
  loopButton.title = `${label} · Click to change · Right-click or Control-click to edit section timings`;
  renderLoopRangeUI();
}

export function sectionArmed() {
  return loop.enabled && !loop.wholeTrack;
}

function clearPoints() {
  loop.inSeconds = null;
  loop.outSeconds = null;
}

export function setSyncEnabled(enabled) {
  sync.enabled = Boolean(enabled);
  syncButton.classList.toggle("active", sync.enabled);
  syncButton.setAttribute("aria-pressed", String(sync.enabled));
  if (syncDrag) endSyncDragIfStale();
  renderSync();
}

export function syncWillJump() {
  const duration = np.snapshot.durationSeconds;
  return sync.enabled && np.snapshot.valid && sync.seconds >= 0 && (!(duration > 0) || sync.seconds < duration - 1);
}

// ---- drawing and storing ----

export function renderLoopRangeUI() {
  const duration = validDuration();
  const shown = sectionArmed() && loop.inSeconds !== null && loop.outSeconds !== null && duration > 0;
  band.classList.toggle("visible", shown);
  if (shown) {
    band.style.left = fractionToPercent(loop.inSeconds / duration);
    band.style.width = fractionToPercent((loop.outSeconds - loop.inSeconds) / duration);
  }
  for (const [field, value] of [[inField, loop.inSeconds], [outField, loop.outSeconds]])
    if (document.activeElement !== field) field.value = value === null ? "" : formatClock(value);
  renderSync();
  schedulePersist("loop", persistLoop);
}

function renderSync() {
  const duration = validDuration();
  syncLine.classList.toggle("visible", sync.enabled && duration > 0);
  if (duration > 0) {
    if (!syncDrag && sync.seconds > duration - 1) sync.seconds = Math.max(0, duration - 1);
    syncLine.style.left = fractionToPercent(sync.seconds / duration);
  }
  schedulePersist("sync", persistSync);
}

function schedulePersist(which, persist) {
  clearTimeout(timers[which]);
  timers[which] = setTimeout(persist, PERSIST_DELAY_MS);
}

function loopValues() {
  const section = [loop.inSeconds ?? -1, loop.outSeconds ?? -1];
  return [
    loop.enabled,
    loop.wholeTrack ? 0 : section[0],
    loop.wholeTrack ? wholeTrackLoopEnd() : section[1],
    np.lastKnownTrackKey || "",
    loop.wholeTrack,
    ...section,
  ];
}

function syncValues() {
  return [sync.enabled, sync.seconds, np.lastKnownTrackKey || "", np.currentSongInfo?.sourceAppId || "", validDuration()];
}

function persistLoop() {
  if (!loop.ready) return;
  if (loop.wholeTrack && !(validDuration() > 0.7)) return;
  const values = loopValues();
  if (JSON.stringify(values) === sent.loop) return;
  sent.loop = JSON.stringify(values);
  callNative("setLoopState", ...values);
}

function persistSync() {
  if (!sync.ready) return;
  const values = syncValues();
  if (JSON.stringify(values) === sent.sync) return;
  sent.sync = JSON.stringify(values);
  callNative("setSyncState", ...values);
}

// ---- loop button, hint and popover ----

function runLoopDemo() {
  cancelLoopDemo();
  demo.classList.add("run");
  timers.demo = setTimeout(() => demo.classList.remove("run"), LOOP_DEMO_MS);
}

export function cancelLoopDemo() {
  if (!demo.classList.contains("run")) return;
  clearTimeout(timers.demo);
  demo.classList.add("fading");
  setTimeout(() => demo.classList.remove("run", "fading"), LOOP_DEMO_FADE_MS);
}

function cycleLoop() {
  if (!loop.enabled) {
    const firstTime = !loop.demoShown && loop.inSeconds === null && loop.outSeconds === null;
    setLoopEnabled(true, false);
    if (firstTime) {
      loop.demoShown = true;
      runLoopDemo();
    }
    return;
  }
  setTimingsOpen(false);
  cancelLoopDemo();
  const duration = np.snapshot.durationSeconds;
  const canLoopSong = np.snapshot.valid && Number.isFinite(duration) && duration > 0.7 && Boolean(np.lastKnownTrackKey);
  if (!loop.wholeTrack && canLoopSong) setLoopEnabled(true, true);
  else setLoopEnabled(false);
}

const TIMINGS_OPEN_MS = 440;
const TIMINGS_CLOSE_MS = 330;
// The popover hangs below the loop button (above it, it would cover the
// transport), so it grows downwards out of the button.
const TIMINGS_POSES = [
  { opacity: 0, transform: "translateY(-14px) scale(.10,.04) skewX(-10deg)", offset: 0 },
  { opacity: 0.8, transform: "translateY(-4px) scale(.18,.72) skewX(-8deg)", offset: 0.25 },
  { opacity: 1, transform: "translateY(3px) scale(.76,1.08) skewX(-3deg)", offset: 0.62 },
  { opacity: 1, transform: "translateY(1px) scale(1.025,1.02)", offset: 0.84 },
  { opacity: 1, transform: "none", offset: 1 },
];
let timingsMotion = null;

const timingsOpen = () => actions.classList.contains("timings-open");

function placeTimingsOrigin() {
  const buttonBox = loopButton.getBoundingClientRect();
  const popBox = popover.getBoundingClientRect();
  const scale = popBox.width / (popover.offsetWidth || 1) || 1;
  popover.style.setProperty("--loop-timing-origin", `${(buttonBox.left + buttonBox.width / 2 - popBox.left) / scale}px 0%`);
}

// Opening and closing run the same poses, closing backwards and faster; a
// change of mind turns the running motion round where it is.
function runTimingsMotion(open) {
  if (!timingsMotion) {
    timingsMotion = new Animation(new KeyframeEffect(popover, TIMINGS_POSES, { duration: TIMINGS_OPEN_MS, easing: "cubic-bezier(.22,.7,.25,1)" }));
    timingsMotion.onfinish = () => {
      timingsMotion = null;
      actions.classList.remove("timings-animating");
      if (!timingsOpen()) popover.hidden = true;
    };
  }
  actions.classList.add("timings-animating");
  timingsMotion.updatePlaybackRate(open ? 1 : -TIMINGS_OPEN_MS / TIMINGS_CLOSE_MS);
  timingsMotion.play();
}

function setTimingsOpen(open) {
  if (open === timingsOpen()) return;
  actions.classList.toggle("timings-open", open);
  popover.inert = !open;
  loopButton.setAttribute("aria-expanded", String(open));
  if (open) {
    popover.hidden = false;
    placeTimingsOrigin();
  }
  if (reducedMotion()) {
    timingsMotion?.cancel();
    timingsMotion = null;
    actions.classList.remove("timings-animating");
    popover.hidden = !open;
    return;
  }
  runTimingsMotion(open);
}

// "3:45" and "225" are the same point; "" is 0; anything else is refused.
export function parseLoopTime(text) {
  const plain = text.trim();
  if (plain === "") return 0;
  const clock = /^(\d+):(\d{1,2})$/.exec(plain);
  if (clock) return Number(clock[2]) <= 59 ? Number(clock[1]) * 60 + Number(clock[2]) : null;
  return /^(\d+(\.\d*)?|\.\d+)$/.test(plain) ? Number(plain) : null;
}

function applyTimingField(field, edge) {
  const duration = validDuration();
  const value = duration > 0 ? parseLoopTime(field.value) : null;
  if (value !== null) {
    let seconds = Math.min(duration, Math.max(0, value));
    if (edge === "in" && loop.outSeconds !== null) seconds = Math.min(seconds, loop.outSeconds);
    if (edge === "out" && loop.inSeconds !== null) seconds = Math.max(seconds, loop.inSeconds);
    loop[edge === "in" ? "inSeconds" : "outSeconds"] = seconds;
  }
  field.blur();
  renderLoopRangeUI();
}

function installLoopControls() {
  loopButton.addEventListener("click", (event) => {
    if (event.ctrlKey) setTimingsOpen(!timingsOpen());
    else cycleLoop();
  });
  loopButton.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    setTimingsOpen(!timingsOpen());
  });
  for (const [field, edge] of [[inField, "in"], [outField, "out"]]) {
    field.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        field.blur();
      }
    });
    field.addEventListener("blur", () => applyTimingField(field, edge));
  }
  document.addEventListener(
    "pointerdown",
    (event) => {
      if (!timingsOpen()) return;
      if (event.target instanceof Element && (event.target.closest("#loop-timing-popover") || event.target.closest("#loop-toggle-btn"))) return;
      setTimingsOpen(false);
    },
    true,
  );
  document.addEventListener(
    "keydown",
    (event) => {
      if (event.key !== "Escape" || !timingsOpen()) return;
      event.preventDefault();
      event.stopPropagation();
      setTimingsOpen(false);
    },
    true,
  );
}

// ---- drawing a section on the bar ----

function takeSectionPress(event) {
  if (!sectionArmed()) return false;
  cancelLoopDemo();
  const startFraction = barFraction(event.clientX);
  let drawn = false;
  track.setPointerCapture(event.pointerId);
  const move = (moveEvent) => {
    const fraction = barFraction(moveEvent.clientX);
    if (!drawn && Math.abs(fraction - startFraction) <= DRAG_THRESHOLD_FRACTION) return;
    drawn = true;
    previewLoopRange(startFraction, fraction);
  };
  const end = (endEvent) => {
    track.removeEventListener("pointermove", move);
    track.removeEventListener("pointerup", end);
    track.removeEventListener("pointercancel", end);
    if (endEvent.type !== "pointerup") return;
    if (drawn) previewLoopRange(startFraction, barFraction(endEvent.clientX));
    else seekToFraction(barFraction(endEvent.clientX));
  };
  track.addEventListener("pointermove", move);
  track.addEventListener("pointerup", end);
  track.addEventListener("pointercancel", end);
  return true;
}

export function previewLoopRange(fromFraction, toFraction) {
  const duration = validDuration();
  if (!(duration > 0)) return;
  const [low, high] = [Math.min(fromFraction, toFraction), Math.max(fromFraction, toFraction)];
  loop.inSeconds = low * duration;
  loop.outSeconds = high * duration;
  renderLoopRangeUI();
}

function adjustSeekSeconds(seconds) {
  const playing = np.snapshot.valid && np.snapshot.isPlaying;
  if (loop.wholeTrack && usesEarlyWholeTrackWrap() && playing && seconds >= wholeTrackLoopEnd()) return 0.01;
  if (seconds === 0 && (loop.wholeTrack || sourceApp() === "com.tidal.desktop")) return 0.01;
  return seconds;
}

// ---- dragging a section's edge ----

let edgeDrag = null;

function edgeDragStillValid() {
  return edgeDrag && sectionArmed() && np.snapshot.valid && validDuration() === edgeDrag.duration && np.lastKnownTrackKey === edgeDrag.trackKey;
}

function moveEdge(clientX) {
  const { edge, startFraction, inSeconds, outSeconds, duration } = edgeDrag;
  const shift = (barFraction(clientX) - startFraction) * duration;
  const gap = Math.min(0.05, outSeconds - inSeconds);
  if (edge === "in") loop.inSeconds = Math.min(outSeconds - gap, Math.max(0, inSeconds + shift));
  else loop.outSeconds = Math.min(duration, Math.max(inSeconds + gap, outSeconds + shift));
  renderLoopRangeUI();
}

function edgeFraction(edge) {
  const duration = validDuration();
  const seconds = edge === "in" ? loop.inSeconds : loop.outSeconds;
  return duration > 0 && seconds >= 0 ? Math.min(1, seconds / duration) : null;
}

// Hovering or dragging an edge shows its time at the edge.
function showEdgeTime(handle) {
  showTimeChipAt(handle.matches(":hover") || edgeDrag?.handle === handle ? edgeFraction(handle.dataset.edge) : null);
}

function endEdgeDrag() {
  if (!edgeDrag) return;
  const { handle } = edgeDrag;
  handle.classList.remove("dragging");
  edgeDrag = null;
  showEdgeTime(handle);
}

function installEdgeHandles() {
  for (const handle of band.querySelectorAll(".loop-edge-handle")) {
    handle.addEventListener("pointerdown", (event) => {
      event.stopPropagation();
      const duration = validDuration();
      if (event.button !== 0 || !sectionArmed() || !(duration > 0) || !(loop.outSeconds > loop.inSeconds)) return;
      cancelLoopDemo();
      edgeDrag = {
        handle, edge: handle.dataset.edge, startFraction: barFraction(event.clientX), inSeconds: loop.inSeconds,
        outSeconds: loop.outSeconds, duration, trackKey: np.lastKnownTrackKey,
      };
      handle.setPointerCapture(event.pointerId);
      handle.classList.add("dragging");
    });
    handle.addEventListener("pointermove", (event) => {
      event.stopPropagation();
      if (edgeDrag) {
        if (edgeDragStillValid()) moveEdge(event.clientX);
        else endEdgeDrag();
      }
      showEdgeTime(handle);
    });
    handle.addEventListener("pointerleave", () => showEdgeTime(handle));
    handle.addEventListener("pointerup", (event) => {
      event.stopPropagation();
      if (edgeDragStillValid()) moveEdge(event.clientX);
      endEdgeDrag();
    });
    handle.addEventListener("pointercancel", endEdgeDrag);
    handle.addEventListener("lostpointercapture", endEdgeDrag);
  }
}

// ---- sync ----

let syncDrag = null;

function installSync() {
  syncButton.addEventListener("click", () => {
    setTimingsOpen(false);
    if (sync.enabled) {
      setSyncEnabled(false);
      return;
    }
    const duration = validDuration();
    if (duration > 0 && sync.trackKey !== np.lastKnownTrackKey) {
      sync.seconds = Math.min(Math.max(0, duration - 1), Math.max(0, displayedElapsed()));
      sync.trackKey = np.lastKnownTrackKey;
    }
    setSyncEnabled(true);
  });
  syncLine.addEventListener("pointerdown", (event) => {
    event.stopPropagation();
    if (event.button !== 0 || !sync.enabled || !np.snapshot.valid) return;
    syncDrag = { pointerId: event.pointerId, trackKey: np.lastKnownTrackKey };
    syncLine.setPointerCapture(event.pointerId);
  });
  syncLine.addEventListener("pointermove", (event) => {
    if (!syncDrag) return;
    // The bar underneath would show the raw pointer's time.
    event.stopPropagation();
    const duration = validDuration();
    if (!syncDragStillValid() || !(duration > 0)) return endSyncDrag();
    sync.seconds = Math.min(Math.max(0, duration - 1), Math.max(0, barFraction(event.clientX) * duration));
    sync.trackKey = np.lastKnownTrackKey;
    renderSync();
    showTimeChipAt(sync.seconds / duration);
  });
  for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) syncLine.addEventListener(type, endSyncDrag);
}

function syncDragStillValid() {
  return sync.enabled && np.snapshot.valid && np.lastKnownTrackKey === syncDrag.trackKey;
}

function endSyncDrag() {
  if (!syncDrag) return;
  const { pointerId } = syncDrag;
  syncDrag = null;
  if (syncLine.hasPointerCapture(pointerId)) syncLine.releasePointerCapture(pointerId);
  showTimeChipAt(null);
  renderSync();
}

// Sync switched off, the snapshot lost or a new track ends a drag of the line.
function endSyncDragIfStale() {
  if (syncDrag && !syncDragStillValid()) endSyncDrag();
}

// ---- the display wrap ----

function checkLoop() {
  const start = loop.wholeTrack ? 0 : loop.inSeconds;
  const end = loop.wholeTrack ? wholeTrackLoopEnd() : loop.outSeconds;
  if (!loop.enabled || start === null || end === null || !np.snapshot.valid) {
    loop.lastChecked = null;
    return;
  }
  const current = displayedElapsed();
  const previous = loop.lastChecked;
  loop.lastChecked = current;
  if (!np.snapshot.isPlaying || previous === null) return;
  if (start !== loop.rangeStart || end !== loop.rangeEnd) {
    loop.rangeStart = start;
    loop.rangeEnd = end;
    loop.hasBeenInside = false;
  }
  if (current >= start && current < end) loop.hasBeenInside = true;
  const earlyWholeTrack = loop.wholeTrack && usesEarlyWholeTrackWrap();
  if (!earlyWholeTrack && Date.now() - np.lastUserSeekAtMs < USER_SEEK_GRACE_MS) return;
  if (end <= start || current < end) return;
  if (!loop.hasBeenInside && !earlyWholeTrack) return;
  const wrapped = start + ((current - start) % (end - start));
  markManualAction();
  anchorAt(wrapped);
  loop.lastChecked = wrapped;
  renderProgress(true);
}

// ---- restore ----

function number(value) {
  const n = Number(value);
  return Number.isFinite(n) && n >= 0 ? n : null;
}

async function restoreLoopState() {
  const stored = await callNative("getLoopState");
  if (stored && typeof stored === "object") {
    // A stored section point of -1 is an unset point, not a missing one: a
    // whole-song loop keeps its own 0..end out of the section.
    const sectionPoint = (section, loopPoint) => number(Number.isFinite(section) ? section : loopPoint);
    loop.inSeconds = sectionPoint(stored.sectionInSeconds, stored.inSeconds);
    loop.outSeconds = sectionPoint(stored.sectionOutSeconds, stored.outSeconds);
    if (typeof stored.trackKey === "string" && stored.trackKey) np.lastKnownTrackKey = stored.trackKey;
    setLoopEnabled(Boolean(stored.enabled), Boolean(stored.wholeTrack));
  }
}

async function restoreSyncState() {
  const stored = await callNative("getSyncState");
  if (stored && typeof stored === "object") {
    sync.seconds = number(stored.seconds) ?? 0;
    if (typeof stored.trackKey === "string" && stored.trackKey) {
      if (!np.lastKnownTrackKey) np.lastKnownTrackKey = stored.trackKey;
      sync.trackKey = stored.trackKey;
    }
    setSyncEnabled(Boolean(stored.enabled));
  }
}

// Resolves once both are back; the now-playing poll starts then.
export async function restoreLoopAndSync() {
  await restoreLoopState();
  await restoreSyncState();
  // What was just read back is what the store holds.
  sent.loop = JSON.stringify(loopValues());
  sent.sync = JSON.stringify(syncValues());
  loop.ready = true;
  sync.ready = true;
  renderLoopRangeUI();
  startNowPlayingPolling();
}

export function installLoop() {
  scrubHooks.takePress = takeSectionPress;
  scrubHooks.adjustSeekSeconds = adjustSeekSeconds;
  installLoopControls();
  installEdgeHandles();
  installSync();
  onTrackChange.add(() => {
    clearPoints();
    sync.seconds = 0;
    sync.trackKey = null;
    setSyncEnabled(false);
    setLoopEnabled(false);
  });
  onSkip.add(() => {
    clearPoints();
    renderLoopRangeUI();
  });
  onSeek.add((seconds) => {
    if (loop.inSeconds !== null && loop.outSeconds !== null)
      loop.hasBeenInside = seconds >= loop.inSeconds && seconds < loop.outSeconds;
  });
  afterPoll.add(renderLoopRangeUI);
  afterPoll.add(endSyncDragIfStale);
  setInterval(checkLoop, LOOP_CHECK_MS);
}
