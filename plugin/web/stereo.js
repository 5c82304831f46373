// The stereo panel: where in the stereo field each side's level sits, as a
// filled half-disc, with correlation and width.
import { callNative } from "./bridge.js";
import { writeAttribute, writeStyle, writeText } from "./dom.js";
import { alignHeaderJoin, animateHeaderMenu, beginHeaderMenuSwitch, finishHeaderMenuSwitch } from "./header-menu.js";
import { onPanelChange, panelClosers, setLoudnessOpen, syncAnalysisEntry } from "./measurement-panels.js";
import { bMeasuredNow } from "./page-state.js";
import { onStageFitted } from "./stage.js";

const TICK_MS = 33;
const FLOOR_DB = 36;
const STALE_MS = 600;
const SILENT_DB = -90;
const CANVAS_W = 414;
const CANVAS_H = 216;
const DEFAULT_BINS = 61;
const FILL = { a: "167, 139, 250", b: "74, 222, 128" };
// A picture whose values all moved less than this (a fiftieth of a pixel at
// the disc's radius) since it was last drawn is not drawn again.
const REDRAW_STEP = 1e-4;

const byId = (id) => document.getElementById(id);
const panel = byId("stereo-centre");
const chip = byId("header-stereo-btn");

const stereo = { open: false, inFlight: false, latest: null, timer: 0, sides: {} };

function freshSide() {
  return { shape: [], hold: [], drawnShape: null, drawnHold: null, top: -30, frame: null, frameAt: 0, live: false };
}

const movedFrom = (drawn, values) => !drawn || drawn.length !== values.length || values.some((v, i) => Math.abs(v - drawn[i]) >= REDRAW_STEP);

function drawSideIfMoved(side) {
  const s = stereo.sides[side];
  if (!movedFrom(s.drawnShape, s.shape) && !movedFrom(s.drawnHold, s.hold)) return;
  drawSide(side);
  s.drawnShape = s.shape;
  s.drawnHold = s.hold;
}

function buildColumn(side) {
  const column = document.createElement("div");
  column.className = "stereo-side";
  column.dataset.side = side;
  const letter = Object.assign(document.createElement("span"), { className: `panel-letter side-${side}`, textContent: side.toUpperCase() });
  const canvas = Object.assign(document.createElement("canvas"), { width: CANVAS_W, height: CANVAS_H, className: "stereo-canvas" });
  const left = Object.assign(document.createElement("span"), { className: "stereo-edge stereo-edge-l", textContent: "L" });
  const right = Object.assign(document.createElement("span"), { className: "stereo-edge stereo-edge-r", textContent: "R" });
  const note = Object.assign(document.createElement("span"), { className: "stereo-note" });
  note.dataset.reading = "note";
  const meter = document.createElement("div");
  meter.className = "stereo-correlation-meter";
  meter.setAttribute("role", "meter");
  meter.setAttribute("aria-valuemin", "-1");
  meter.setAttribute("aria-valuemax", "1");
  meter.setAttribute("aria-label", `${side.toUpperCase()} correlation`);
  for (const tick of ["+1", "0", "\u22121"]) meter.append(Object.assign(document.createElement("span"), { className: "stereo-tick", textContent: tick }));
  const marker = Object.assign(document.createElement("span"), { className: "stereo-marker" });
  meter.append(Object.assign(document.createElement("span"), { className: "stereo-track" }), marker);
  const readouts = document.createElement("div");
  readouts.className = "stereo-readouts";
  const row = (labelText, name) => {
    const line = document.createElement("span");
    const value = Object.assign(document.createElement("b"), { textContent: "\u2014" });
    value.dataset.reading = name;
    line.append(Object.assign(document.createElement("small"), { textContent: labelText }), value);
    return line;
  };
  readouts.append(row("Correlation", "correlation"), row("Width", "width"));
  column.append(letter, canvas, left, right, note, meter, readouts);
  stereo.sides[side] = { ...freshSide(), column, canvas, note, meter, marker, correlation: readouts.querySelector('[data-reading="correlation"]'), width: readouts.querySelector('[data-reading="width"]') };
  return column;
}

function drawSide(side) {
  const s = stereo.sides[side];
  const context = s.canvas.getContext("2d");
  const w = CANVAS_W;
  const h = CANVAS_H;
  context.clearRect(0, 0, w, h);
  const cx = w / 2;
  const cy = h - 6;
  const r = Math.min(w / 2 - 24, h - 14);
  context.lineWidth = 1.5;
  context.strokeStyle = "rgba(255, 255, 255, 0.16)";
  context.beginPath();
  context.arc(cx, cy, r, Math.PI, 0);
  context.moveTo(cx - r, cy);
  context.lineTo(cx + r, cy);
  for (const degrees of [45, 135]) {
    const a = (degrees * Math.PI) / 180;
    context.moveTo(cx, cy);
    context.lineTo(cx + r * Math.cos(a), cy - r * Math.sin(a));
  }
  context.stroke();
  context.strokeStyle = "rgba(255, 255, 255, 0.07)";
  context.beginPath();
  context.moveTo(cx, cy);
  context.lineTo(cx, cy - r);
  context.stroke();
  const shapePath = (values) => {
    context.beginPath();
    context.moveTo(cx, cy);
    values.forEach((value, i) => {
      const a = ((i + 0.5) / values.length) * Math.PI;
      const radius = r * Math.min(1, Math.max(0, value));
      context.lineTo(cx + radius * Math.cos(a), cy - radius * Math.sin(a));
    });
    context.closePath();
  };
  if (s.shape.length === 0) return;
  context.lineJoin = "round";
  context.strokeStyle = `rgba(${FILL[side]}, 0.55)`;
  shapePath(s.hold);
  context.stroke();
  context.fillStyle = `rgb(${FILL[side]})`;
  shapePath(s.shape);
  context.fill();
}

export function paintStereoSide(side, data, now = Date.now()) {
  const s = stereo.sides[side];
  const bins = Array.isArray(data?.bins) ? data.bins : null;
  if (data && data.frame !== s.frame) {
    s.frame = data.frame;
    s.frameAt = now;
  }
  const level = Number.isFinite(data?.levelDb) ? data.levelDb : -100;
  s.live = Boolean(bins && bins.length) && now - s.frameAt < STALE_MS && level > SILENT_DB;
  const n = bins && bins.length ? bins.length : DEFAULT_BINS;
  if (s.shape.length !== n) {
    s.shape = new Array(n).fill(0);
    s.hold = new Array(n).fill(0);
  }
  let targets = new Array(n).fill(0);
  if (s.live) {
    // A bin that is not a number reads as silence rather than poisoning the top.
    const db = bins.map((v) => (Number.isFinite(v) && v > 1e-7 ? 20 * Math.log10(v) : -140));
    const loudest = Math.max(...db);
    s.top += (loudest - s.top) * (loudest > s.top ? 0.5 : 0.04);
    const norm = db.map((d) => Math.min(1, Math.max(0, (d - (s.top - FLOOR_DB)) / FLOOR_DB)));
    targets = norm.map((v, i) => ((norm[Math.max(0, i - 1)] + 2 * v + norm[Math.min(n - 1, i + 1)]) / 4) * 0.94);
  }
  s.shape = s.shape.map((v, i) => v + (targets[i] - v) * (targets[i] > v ? 0.6 : 0.25));
  s.hold = s.hold.map((v, i) => Math.max(s.shape[i], v - 0.006));
  drawSideIfMoved(side);
  s.column.classList.toggle("stereo-idle", !s.live);
  if (side === "b") {
    writeText(s.note, !bins || bins.length === 0 ? "Reference not measured yet" : !s.live && !bMeasuredNow() ? "Select B to measure" : "");
  }
  const c = s.live && Number.isFinite(data.correlation) ? Math.min(1, Math.max(-1, data.correlation)) : null;
  writeStyle(s.marker, "top", `${(c === null ? 0.5 : 1 - (c + 1) / 2) * 100}%`);
  s.marker.classList.toggle("negative", c !== null && c < 0);
  writeText(s.correlation, c === null ? "\u2014" : `${c > 0 ? "+" : c < 0 ? "\u2212" : ""}${Math.abs(c).toFixed(2)}`);
  writeAttribute(s.meter, "aria-valuenow", String(c ?? 0));
  writeText(s.width, s.live && Number.isFinite(data.width) ? `${Math.round(data.width * 100)}%` : "\u2014");
}

function tick() {
  if (!stereo.open) return;
  if (!stereo.inFlight && !document.hidden) {
    stereo.inFlight = true;
    callNative("getStereoField").then((answer) => {
      stereo.inFlight = false;
      if (answer && typeof answer === "object") stereo.latest = answer;
    });
  }
  paintStereoSide("a", stereo.latest?.a);
  paintStereoSide("b", stereo.latest?.b);
}

export function setStereoOpen(open) {
  if (open === stereo.open) return;
  const switching = open && beginHeaderMenuSwitch(panel);
  if (open) {
    setLoudnessOpen(false);
    for (const close of panelClosers) if (close !== closeStereo) close();
  }
  stereo.open = open;
  panel.classList.toggle("active", open);
  panel.setAttribute("aria-hidden", String(!open));
  for (const part of [byId("gain-section"), document.querySelector(".gain-inline"), byId("now-playing")]) part.inert = open;
  if (open) alignHeaderJoin(panel, chip);
  else chip.setAttribute("aria-expanded", "false");
  animateHeaderMenu(panel, open);
  syncAnalysisEntry();
  onPanelChange();
  if (switching) finishHeaderMenuSwitch(panel);
  clearInterval(stereo.timer);
  if (open) {
    tick();
    stereo.timer = setInterval(tick, TICK_MS);
  }
}

function closeStereo() {
  setStereoOpen(false);
}

export function stereoOpen() {
  return stereo.open;
}

export function installStereoPanel() {
  panel.append(buildColumn("a"), buildColumn("b"));
  drawSideIfMoved("a");
  drawSideIfMoved("b");
  panelClosers.push(closeStereo);
  chip.addEventListener("click", () => setStereoOpen(!stereo.open));
  onStageFitted(() => stereo.open && alignHeaderJoin(panel, chip));
}
