// The section loop on the scrub bar: its band, its In and Out points drawn
// by a press, dragged by their edges or typed in the timing fields.
import { cancelLoopDemo } from "./loop-demo.js";
import { loop, sectionArmed, validDuration } from "./loop-state.js";
import { storeLoopSoon } from "./loop-store.js";
import { np } from "./now-playing-state.js";
import { barFraction, formatClock, fractionToPercent, showTimeChipAt } from "./progress-bar.js";
import { seekToFraction } from "./seeking.js";
import { renderSync } from "./sync.js";

const DRAG_THRESHOLD_FRACTION = 0.035;

const byId = (id) => document.getElementById(id);
const band = byId("np-loop-range");
const inField = byId("loop-in-input");
const outField = byId("loop-out-input");
const track = byId("np-progress-track");

export function clearPoints() {
  loop.inSeconds = null;
  loop.outSeconds = null;
}

// Every loop change passes here: the band, the fields and the sync line are
// redrawn and the loop is stored.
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
  storeLoopSoon();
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

function installTimingFields() {
  for (const [field, edge] of [[inField, "in"], [outField, "out"]]) {
    field.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        field.blur();
      }
    });
    field.addEventListener("blur", () => applyTimingField(field, edge));
  }
}

export function takeSectionPress(event) {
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

export function installSectionEditing() {
  installTimingFields();
  installEdgeHandles();
}
