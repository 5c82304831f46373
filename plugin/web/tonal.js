// The tonal panels: A's and B's averaged 28-band spectra, each relative to
// its own mean, one side bright and the other faint behind it.
import { callNative } from "./bridge.js";
import { writeAttribute } from "./dom.js";
import { animationFrameBegins, animationStarts, animationStops } from "./frame-writes.js";
import { alignHeaderJoin, animateHeaderMenu, beginHeaderMenuSwitch, finishHeaderMenuSwitch } from "./header-menu.js";
import { anyMeasurementOpen, onPanelChange, panelClosers, setLoudnessOpen, syncAnalysisEntry } from "./measurement-panels.js";
import { forgetReferenceMeterBStatus, meters, noteReferenceMeterB, renderLufsReadout } from "./meters.js";
import { HELPER_STATUS } from "./native-facts.js";
import { pageState, reducedMotion } from "./page-state.js";
import { designRect, onStageFitted, toDesignX, toDesignY } from "./stage.js";

const SVG = "http://www.w3.org/2000/svg";
const BANDS = 28;
const VIEW_W = 380;
const VIEW_H = 120;
const POLL_MS = 400;
const EASE = 0.14;
const RESET_EASE = 0.22;
const SNAP_DB = 0.01;
const FRAME_MS = 1000 / 30 - 1;
const RESET_HOLD_MS = 500;
const HEADROOM_DB = 2;
const TOP_DB = 25;
const BOTTOM_DB = -26;
const RAMP_UNITS_PER_S = 170;
const RAMP_PERIOD = 180;
const REGIONS = [
  { from: 20, to: 200, offset: -21.1 },
  { from: 200, to: 2000, offset: 0 },
  { from: 2000, to: 8000, offset: 4.8 },
  { from: 8000, to: 20000, offset: 4.3 },
];
const COLOURS = { a: ["#7c3aed", "#c084fc", "#a78bfa"], b: ["#16a34a", "#86efac", "#34d399"] };
const HALO = [[16, 0.018], [11, 0.026], [7, 0.045], [4, 0.075]];

// Fades as (offset, opacity) stops: the traces' left and right edges, the
// dividers' top and bottom tenth, each regional line's first and last 16 %.
const TRACE_EDGE_FADE = [[0, 0], [0.07, 1], [0.93, 1], [1, 0]];
const DIVIDER_FADE = [[0, 0], [0.1, 1], [0.9, 1], [1, 0]];
const REGION_FADE = [[0, 0], [0.16, 1], [0.84, 1], [1, 0]];
const REGION_INSET = 1.5;

const byId = (id) => document.getElementById(id);
const bandCentre = (i) => 20 * 1000 ** ((i + 0.5) / BANDS);
const xOfFrequency = (f) => (Math.log10(f / 20) / 3) * VIEW_W;

// Where each region's line runs, in view-box units.
const regionSpans = () => REGIONS.map(({ from, to }) => ({ left: xOfFrequency(from) + REGION_INSET, right: xOfFrequency(to) - REGION_INSET }));

// The placeholder shape of B before its first reading (mulberry32, seed 2).
function placeholderB() {
  let seed = 2;
  const next = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return Array.from({ length: BANDS }, (_, i) => 2 - (12 * i) / 27 + 3 * (next() - 0.5));
}

export const tonal = {
  target: { a: new Array(BANDS).fill(-12), b: placeholderB() },
  shown: { a: new Array(BANDS).fill(-12), b: new Array(BANDS).fill(-12) },
  viewMode: "fine",
  side: "a",
  open: false,
  holdUntil: { a: 0, b: 0 },
  top: TOP_DB,
  bottom: BOTTOM_DB,
  polls: { a: 0, b: 0 },
};

const panels = {};

// ---- building ----

function svgElement(name, attributes = {}, parent) {
  const node = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  parent?.appendChild(node);
  return node;
}

function gradientFor(defs, id, colours) {
  const gradient = svgElement("linearGradient", { id, gradientUnits: "userSpaceOnUse", x1: 0, x2: RAMP_PERIOD, y1: 0, y2: 0, spreadMethod: "repeat" }, defs);
  [0, 0.35, 0.65, 1].forEach((offset, i) => svgElement("stop", { offset, "stop-color": colours[i % 3] }, gradient));
  return gradient;
}

const grey = (hex) => {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  const y = Math.round(0.2126 * r + 0.7152 * g + 0.0722 * b);
  return `rgb(${y}, ${y}, ${y})`;
};

// White stops of a fade (offset, opacity), for masks and faded strokes.
function fadeGradient(defs, id, geometry, stops) {
  const gradient = svgElement("linearGradient", { id, ...geometry }, defs);
  for (const [offset, opacity] of stops) svgElement("stop", { offset, "stop-color": "#fff", "stop-opacity": opacity }, gradient);
  return gradient;
}

// Each regional line fades in over its first and out over its last part.
function regionFadeMask(defs, side) {
  fadeGradient(defs, `spectrum-region-fade-${side}`, { x1: 0, x2: 1, y1: 0, y2: 0 }, REGION_FADE);
  const mask = svgElement("mask", { id: `spectrum-regions-${side}`, maskUnits: "userSpaceOnUse", x: 0, y: 0, width: VIEW_W, height: VIEW_H }, defs);
  for (const { left, right } of regionSpans()) {
    svgElement("rect", { x: left, y: 0, width: right - left, height: VIEW_H, fill: `url(#spectrum-region-fade-${side})` }, mask);
  }
}

// Each stroke's own opacity is a stroke opacity: the same picture as element
// opacity on a lone path, without a layer of its own on every repaint.
function traceGroup(parent, stroke, core) {
  const group = svgElement("g", { fill: "none", "stroke-linecap": "round", "stroke-linejoin": "round" }, parent);
  const paths = [...HALO, [core, 1]].map(([width, opacity]) => svgElement("path", { stroke, "stroke-width": width, "stroke-opacity": opacity }, group));
  return { group, paths };
}

// The traces fade into the panel at the left and right edges: the panel's own
// colour laid over them, which on the flat panel shows what a mask would, but
// costs no mask pass while the ramps move.
function edgeFades(defs, svg, side) {
  const id = `spectrum-fade-${side}`;
  const stops = TRACE_EDGE_FADE.map(([offset, opacity]) => [offset, 1 - opacity]);
  const gradient = svgElement("linearGradient", { id, class: "spectrum-edge-fade", gradientUnits: "userSpaceOnUse", x1: 0, x2: VIEW_W, y1: 0, y2: 0 }, defs);
  for (const [offset, opacity] of stops) svgElement("stop", { offset, "stop-opacity": opacity }, gradient);
  const inner = TRACE_EDGE_FADE[1][0] * VIEW_W;
  svgElement("rect", { x: 0, y: 0, width: inner, height: VIEW_H, fill: `url(#${id})` }, svg);
  svgElement("rect", { x: VIEW_W - inner, y: 0, width: inner, height: VIEW_H, fill: `url(#${id})` }, svg);
}

function buildPanel(side) {
  const panel = byId(`spectrum-view-${side}`);
  const other = side === "a" ? "b" : "a";
  const header = document.createElement("div");
  header.className = "spectrum-header";
  const mode = document.createElement("button");
  mode.type = "button";
  mode.id = `spectrum-view-mode-${side}`;
  mode.className = "spectrum-view-mode";
  mode.setAttribute("aria-label", "Switch between broad and fine view");
  mode.append(Object.assign(document.createElement("span"), { className: "spectrum-mode-thumb" }), Object.assign(document.createElement("span"), { textContent: "Broad" }), Object.assign(document.createElement("span"), { textContent: "Fine" }));
  const reset = document.createElement("button");
  reset.type = "button";
  reset.id = `spectrum-reset-${side}`;
  reset.className = "spectrum-reset";
  reset.textContent = `Reset ${side.toUpperCase()}`;
  reset.setAttribute("aria-label", `Reset ${side.toUpperCase()}`);
  header.append(mode, reset);

  const plot = document.createElement("div");
  plot.className = "spectrum-plot";
  const svg = svgElement("svg", { id: `spectrum-svg-${side}`, viewBox: `0 0 ${VIEW_W} ${VIEW_H}`, preserveAspectRatio: "none" });
  const defs = svgElement("defs", {}, svg);
  const shownRamp = gradientFor(defs, `spectrum-ramp-${side}`, COLOURS[side]);
  const otherRamp = gradientFor(defs, `spectrum-ramp-${side}-other`, COLOURS[other].map(grey));
  fadeGradient(defs, `spectrum-divider-fade-${side}`, { gradientUnits: "userSpaceOnUse", x1: 0, x2: 0, y1: 0, y2: VIEW_H }, DIVIDER_FADE);
  for (const f of [200, 2000, 8000]) {
    svgElement("line", { x1: xOfFrequency(f), x2: xOfFrequency(f), y1: 0, y2: VIEW_H, stroke: `url(#spectrum-divider-fade-${side})`, "stroke-width": 1, "stroke-opacity": 0.08 }, svg);
  }
  regionFadeMask(defs, side);
  const traces = svgElement("g", {}, svg);
  const otherGroup = svgElement("g", { opacity: 0.25 }, traces);
  const shownGroup = svgElement("g", {}, traces);
  const view = {
    fine: { other: traceGroup(otherGroup, `url(#spectrum-ramp-${side}-other)`, 1.4), shown: traceGroup(shownGroup, `url(#spectrum-ramp-${side})`, 1.4) },
    broad: { other: traceGroup(otherGroup, `url(#spectrum-ramp-${side}-other)`, 2.2), shown: traceGroup(shownGroup, `url(#spectrum-ramp-${side})`, 2.2) },
  };
  for (const trace of Object.values(view.broad)) trace.group.setAttribute("mask", `url(#spectrum-regions-${side})`);
  edgeFades(defs, svg, side);
  const cursor = document.createElement("div");
  cursor.id = `spectrum-cursor-${side}`;
  cursor.className = "spectrum-cursor";
  const cursorLabel = document.createElement("span");
  cursorLabel.className = "spectrum-cursor-label";
  cursor.append(cursorLabel);
  plot.append(svg, cursor);

  const legend = document.createElement("div");
  legend.className = "spectrum-ab";
  legend.setAttribute("aria-label", "Highlighted analysis source");
  for (const source of ["a", "b"]) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "analysis-source";
    button.dataset.side = source;
    button.textContent = source.toUpperCase();
    button.setAttribute("aria-pressed", String(source === side));
    button.addEventListener("click", () => setSpectrumOpen(source, true));
    legend.append(button);
  }
  panel.replaceChildren(header, plot, legend);
  panels[side] = { panel, mode, reset, plot, cursor, cursorLabel, view, ramps: [shownRamp, otherRamp] };

  mode.addEventListener("pointerdown", (event) => event.preventDefault());
  mode.addEventListener("click", () => {
    tonal.viewMode = tonal.viewMode === "fine" ? "broad" : "fine";
    syncViewMode();
    renderSpectrumView();
  });
  reset.addEventListener("click", () => resetSide(tonal.side));
  plot.addEventListener("pointermove", (event) => moveCursor(side, event));
  plot.addEventListener("pointerleave", () => cursor.classList.remove("visible"));
}

// ---- drawing ----

const mean = (values) => values.reduce((sum, v) => sum + v, 0) / values.length;
const relative = (values) => {
  const m = mean(values);
  return values.map((v) => v - m);
};
const yOf = (v) => (VIEW_H - Math.min(0.99, Math.max(0.01, (v - tonal.bottom) / (tonal.top - tonal.bottom))) * VIEW_H).toFixed(2);

function curvePath(values) {
  const points = values.map((v, i) => [((i / 27) * VIEW_W).toFixed(2), yOf(v)]);
  let d = `M${points[0][0]} ${points[0][1]}`;
  for (let i = 1; i < points.length; i++) {
    const [px, py] = points[i - 1];
    const [x, y] = points[i];
    d += ` Q${px} ${py} ${((Number(px) + Number(x)) / 2).toFixed(2)} ${((Number(py) + Number(y)) / 2).toFixed(2)}`;
  }
  return `${d} L${points.at(-1)[0]} ${points.at(-1)[1]}`;
}

function regionLevels(values) {
  return REGIONS.map((region) => {
    const inside = values.filter((_, i) => bandCentre(i) >= region.from && bandCentre(i) < region.to);
    return region.offset + mean(inside);
  });
}

function regionPath(levels) {
  return regionSpans().map(({ left, right }, i) => `M${left.toFixed(2)} ${yOf(levels[i])} H${right.toFixed(2)}`).join(" ");
}

function growScale(values) {
  const hi = Math.max(...values);
  const lo = Math.min(...values);
  if (hi + HEADROOM_DB > tonal.top) tonal.top += Math.max(0.05, (hi + HEADROOM_DB - tonal.top) * 0.2);
  if (lo - HEADROOM_DB < tonal.bottom) tonal.bottom -= Math.max(0.05, (tonal.bottom - (lo - HEADROOM_DB)) * 0.2);
}

export function renderSpectrumView() {
  const side = tonal.side;
  const other = side === "a" ? "b" : "a";
  const { view } = panels[side];
  const values = { [side]: relative(tonal.shown[side]), [other]: relative(tonal.shown[other]) };
  const setPaths = (trace, d) => trace.paths.forEach((path) => writeAttribute(path, "d", d));
  if (tonal.viewMode === "fine") {
    growScale([...values[side], ...values[other]]);
    setPaths(view.fine.other, curvePath(values[other]));
    setPaths(view.fine.shown, curvePath(values[side]));
    setPaths(view.broad.other, "");
    setPaths(view.broad.shown, "");
  } else {
    const levels = { [side]: regionLevels(values[side]), [other]: regionLevels(values[other]) };
    growScale([...levels[side], ...levels[other]]);
    setPaths(view.broad.other, regionPath(levels[other]));
    setPaths(view.broad.shown, regionPath(levels[side]));
    setPaths(view.fine.other, "");
    setPaths(view.fine.shown, "");
  }
}

// One frame loop runs while a panel is open and moves the ramps in every
// frame; the curves' easing within it parks once they rest on their targets.
let running = false;
let curvesSettled = false;
let lastDrawAt = -Infinity;
function stopSpectrumAnimation() {
  running = false;
  animationStops();
}

// Eases the curves one step; false once nothing moves.
function easeCurves() {
  const now = Date.now();
  let moved = false;
  for (const side of ["a", "b"]) {
    const holding = now < tonal.holdUntil[side];
    const easing = holding ? RESET_EASE : EASE;
    tonal.shown[side] = tonal.shown[side].map((value, i) => {
      const goal = holding ? 0 : tonal.target[side][i];
      if (Math.abs(goal - value) < SNAP_DB) return goal;
      moved = true;
      return value + (goal - value) * easing;
    });
    moved ||= holding;
  }
  renderSpectrumView();
  return moved;
}

function stepSpectrumAnimation(time) {
  if (!tonal.open) {
    stopSpectrumAnimation();
    return;
  }
  animationFrameBegins();
  const offset = ((time / 1000) * RAMP_UNITS_PER_S) % RAMP_PERIOD;
  for (const ramp of panels[tonal.side].ramps) ramp.setAttribute("gradientTransform", `translate(${offset.toFixed(2)}, 0)`);
  if (!curvesSettled && time - lastDrawAt >= FRAME_MS) {
    lastDrawAt = time;
    curvesSettled = !easeCurves();
  }
  requestAnimationFrame(stepSpectrumAnimation);
}

// Something changed for the curves: they ease again, and the loop runs if a
// panel is open.
export function startSpectrumAnimation() {
  curvesSettled = false;
  if (running || !tonal.open) return;
  running = true;
  animationStarts();
  requestAnimationFrame(stepSpectrumAnimation);
}

// ---- readings ----

// A reading equal to the target moves nothing: the curves stay parked.
function takeBands(side, spectrum) {
  if (!Array.isArray(spectrum) || spectrum.length < BANDS) return;
  const bands = spectrum.slice(0, BANDS).map((v) => (Number.isFinite(v) ? v : -12));
  if (bands.every((v, i) => v === tonal.target[side][i])) return;
  tonal.target[side] = bands;
  startSpectrumAnimation();
}

function pollA() {
  callNative("getReferenceMeterA").then((answer) => {
    if (!answer || typeof answer.lufs !== "number" || !Number.isFinite(answer.lufs)) {
      // A meter that cannot be read hides the meters and the tonal view for good.
      document.body.classList.add("no-reference-meter");
      clearInterval(tonal.polls.a);
      tonal.polls.a = 0;
      if (tonal.open) setSpectrumOpen(tonal.side, false);
      return;
    }
    takeBands("a", answer.spectrum);
  });
}

function pollB() {
  callNative("getReferenceMeterB").then((answer) => {
    if (!answer || typeof answer !== "object" || !tonal.polls.b) return;
    noteReferenceMeterB(answer);
    if (answer.available !== false && answer.status === HELPER_STATUS.CAPTURING) takeBands("b", answer.spectrum);
  });
}

function setPolling(on) {
  for (const [side, poll] of [["a", pollA], ["b", pollB]]) {
    if (on && !tonal.polls[side]) {
      poll();
      tonal.polls[side] = setInterval(poll, POLL_MS);
    } else if (!on && tonal.polls[side]) {
      clearInterval(tonal.polls[side]);
      tonal.polls[side] = 0;
    }
  }
  // Without B's poll nothing would ever take a status word back.
  if (!on) forgetReferenceMeterBStatus();
}

function resetSide(side) {
  callNative("resetSpectrum", side);
  callNative("resetIntegrated", side);
  meters.lastLufs[side] = { M: null, S: null, I: null };
  renderLufsReadout(side);
  tonal.holdUntil[side] = Date.now() + RESET_HOLD_MS;
  startSpectrumAnimation();
}

// ---- cursor ----

export function formatFrequency(hz) {
  if (hz >= 10000) return `${(hz / 1000).toFixed(1)} kHz`;
  if (hz >= 1000) return `${(hz / 1000).toFixed(2)} kHz`;
  return `${Math.round(hz)} Hz`;
}

export function formatRulerDb(fractionFromBottom) {
  const db = Math.round(-60 * (1 - fractionFromBottom));
  return db === 0 ? "0 dB" : `\u2212${Math.abs(db)} dB`;
}

function moveCursor(side, event) {
  const { plot, cursor, cursorLabel } = panels[side];
  const rect = designRect(plot);
  const x = Math.min(rect.width, Math.max(0, toDesignX(event.clientX) - rect.left));
  const y = Math.min(rect.height, Math.max(0, toDesignY(event.clientY) - rect.top));
  cursorLabel.textContent = `${formatFrequency(20 * 1000 ** (x / rect.width))}\n${formatRulerDb(1 - y / rect.height)}`;
  cursor.classList.add("visible");
  cursor.style.left = `${x}px`;
  const labelWidth = cursorLabel.offsetWidth;
  const half = cursorLabel.offsetHeight / 2 || 11;
  const flip = x < labelWidth + 8;
  cursor.classList.toggle("flip", flip);
  let top = Math.min(rect.height - half, Math.max(half, y)) - half;
  let below = false;
  if (flip) {
    top = Math.min(rect.height - half, Math.max(cursorLabel.offsetHeight + 6, y)) - cursorLabel.offsetHeight - 6;
    if (y < cursorLabel.offsetHeight + 6) {
      below = true;
      top = Math.min(rect.height - cursorLabel.offsetHeight - 18, y);
    }
  }
  cursor.classList.toggle("below", below);
  cursorLabel.style.top = `${top}px`;
}

// ---- opening ----

function syncViewMode() {
  for (const side of ["a", "b"]) panels[side].panel.classList.toggle("broad", tonal.viewMode === "broad");
}

function showOnly(side) {
  for (const s of ["a", "b"]) {
    const { panel } = panels[s];
    const active = s === side;
    panel.classList.toggle("active", active);
    panel.setAttribute("aria-hidden", String(!active));
    panel.inert = !active;
    for (const source of panel.querySelectorAll(".analysis-source")) source.setAttribute("aria-pressed", String(source.dataset.side === side));
  }
}

const SIDE_SWITCH = { duration: 260, easing: "ease-in-out" };
const QUIET_SOURCE = 0.55;

// A copy of a plot whose ids (and the references to them) cannot clash with the original's.
function plotCopy(side) {
  const copy = panels[side].plot.querySelector("svg").cloneNode(true);
  copy.removeAttribute("id");
  copy.classList.add("spectrum-plot-leaving");
  for (const node of copy.querySelectorAll("[id]")) node.id = `${node.id}-leaving`;
  for (const node of copy.querySelectorAll("[mask], [stroke], [fill]")) {
    for (const name of ["mask", "stroke", "fill"]) {
      const value = node.getAttribute(name);
      if (value && value.startsWith("url(#")) node.setAttribute(name, value.replace(/\)$/, "-leaving)"));
    }
  }
  return copy;
}

// The old side's plot fades out over the new one while the legend's highlight moves across.
function crossFadeSides(from, to) {
  const leaving = plotCopy(from);
  panels[to].plot.insertBefore(leaving, panels[to].cursor);
  const done = () => leaving.remove();
  leaving.animate([{ opacity: 1 }, { opacity: 0 }], SIDE_SWITCH).finished.then(done, done);
  panels[to].plot.querySelector("svg").animate([{ opacity: 0 }, { opacity: 1 }], SIDE_SWITCH);
  for (const source of panels[to].panel.querySelectorAll(".analysis-source")) {
    const lit = source.dataset.side === to;
    const pose = (on) => ({ opacity: on ? 1 : QUIET_SOURCE, filter: `saturate(${on ? 1 : QUIET_SOURCE})` });
    source.animate([pose(!lit), pose(lit)], SIDE_SWITCH);
  }
}

export function anySpectrumOpen() {
  return tonal.open;
}

export function resetSpectrumScale() {
  tonal.top = TOP_DB;
  tonal.bottom = BOTTOM_DB;
}

function syncWorkspace() {
  document.getElementById("control-workspace").classList.toggle("analysis-open", tonal.open);
  for (const part of [byId("gain-section"), document.querySelector(".gain-inline"), byId("now-playing")]) part.inert = tonal.open || anyMeasurementOpen();
  const toggle = byId("spectrum-toggle-a");
  toggle.classList.toggle("active", tonal.open);
  toggle.setAttribute("aria-label", tonal.open ? "Close tonal comparison" : "Show tonal comparison");
}

// A meter that could not be read keeps the tonal view shut for the page's life.
const referenceMeterFailed = () => document.body.classList.contains("no-reference-meter");

export function setSpectrumOpen(side, open) {
  if (open && referenceMeterFailed()) return;
  if (open && tonal.open && side === tonal.side) return;
  if (!open && !tonal.open) return;
  const chip = byId("header-tonal-btn");
  let switching = false;
  if (open && tonal.open) {
    // The other side: the line switches in place.
    const from = tonal.side;
    tonal.side = side;
    showOnly(side);
    if (!reducedMotion()) crossFadeSides(from, side);
    alignHeaderJoin(panels[side].panel, chip);
    renderSpectrumView();
  } else if (open) {
    switching = beginHeaderMenuSwitch(panels[side].panel);
    setLoudnessOpen(false);
    for (const close of panelClosers) if (close !== closeTonal) close();
    tonal.open = true;
    tonal.side = side;
    showOnly(side);
    alignHeaderJoin(panels[side].panel, chip);
    animateHeaderMenu(panels[side].panel, true);
  } else {
    const panel = panels[tonal.side].panel;
    tonal.open = false;
    panel.classList.remove("active");
    panel.setAttribute("aria-hidden", "true");
    chip.setAttribute("aria-expanded", "false");
    animateHeaderMenu(panel, false);
  }
  pageState.analysisSide = tonal.side;
  for (const s of ["a", "b"]) panels[s].cursor.classList.remove("visible");
  syncWorkspace();
  setPolling(tonal.open);
  if (tonal.open) {
    renderSpectrumView();
    startSpectrumAnimation();
  }
  syncAnalysisEntry();
  onPanelChange();
  if (switching) finishHeaderMenuSwitch(panels[side].panel);
}

function closeTonal() {
  setSpectrumOpen(tonal.side, false);
}

export function installTonalPanels() {
  buildPanel("a");
  buildPanel("b");
  syncViewMode();
  panelClosers.push(closeTonal);
  const toggle = document.createElement("button");
  toggle.type = "button";
  toggle.id = "spectrum-toggle-a";
  toggle.setAttribute("aria-label", "Show tonal comparison");
  toggle.addEventListener("click", () => (tonal.open ? closeTonal() : setSpectrumOpen(tonal.side, true)));
  byId("analysis-dock").append(toggle);
  byId("header-tonal-btn").addEventListener("click", () => {
    if (tonal.open) return closeTonal();
    resetSpectrumScale();
    setSpectrumOpen(pageState.bSelected ? "b" : "a", true);
  });
  onStageFitted(() => tonal.open && alignHeaderJoin(panels[tonal.side].panel, byId("header-tonal-btn")));
}
