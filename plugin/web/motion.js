// The page's colour motion: travelling gradients of the A/B letters, the
// wordmark and the loop button, the EQ bars under the letters and the dotted
// outlines. Per frame only one attribute per gradient is written; the glows
// are masks baked once and then reused under the moving colour.
import { el, svg } from "./dom.js";
import { GLYPH_OUTLINES } from "./glyph-outlines.js";
import { applyMask, bakeMask, boxBlur } from "./masks.js";
import { refreshRampLayers } from "./grip.js";
import { reducedMotion } from "./page-state.js";
import { installRings } from "./rings.js";
import { onStageScaleChange } from "./stage.js";

const RAMP_PERIOD_MS = 1058.8;
const RAMP_UNITS = 56;
const LOGO_PHASE_MS = 650;
const LOGO_SWAY_MS = 4300;
const LOGO_SWAY_DEG = 12;
const LOGO_PALETTE = [[139, 92, 246], [74, 222, 128], [34, 211, 238]];
const LOGO_STOPS = 13;
const LOOP_ICON_EASE_MS = 70;
const LOOP_IDLE = [138, 143, 153];
const LOOP_HOVER = [232, 232, 236];
const LOOP_ACTIVE = [[22, 163, 74], [134, 239, 172], [52, 211, 153], [22, 163, 74]];
const EQ_DURATIONS_MS = [900, 640, 780];
const EQ_REST = 0.25;
const EQ_SETTLE = "cubic-bezier(.22, .7, .25, 1)";
const LAYER_REFRESH_AFTER_LOAD_MS = 1400;
const RAMP_STOP_OFFSETS = [0, 0.35, 0.65, 1];
const LETTER_STOPS = {
  a: ["#7c3aed", "#c084fc", "#a78bfa", "#7c3aed"],
  b: ["#16a34a", "#86efac", "#34d399", "#16a34a"],
};
const LETTER_VIEW = [-32, -32, 96, 107];
const WORDMARK_VIEW = [-24, -24, 80, 70];
const WORDMARK_BASELINE = 15;

const motion = {
  letterGradients: [],
  wordmarkGradients: [],
  loopGradients: [],
  panelGradients: [],
  loopIcon: { mix: 0, base: [...LOOP_IDLE], hover: false, last: 0 },
};

// ---- gradients ----

function rampGradient(id, colours) {
  return svg("linearGradient", { id, gradientUnits: "userSpaceOnUse", x1: "0", y1: "0", x2: String(RAMP_UNITS), y2: "0", spreadMethod: "repeat" },
    ...colours.map((colour, i) => svg("stop", { offset: String(RAMP_STOP_OFFSETS[i]), "stop-color": colour })));
}

function wordmarkGradient(id) {
  return svg("linearGradient", { id, gradientUnits: "userSpaceOnUse", x1: "-8", y1: "-4", x2: "40", y2: "24" },
    ...Array.from({ length: LOGO_STOPS }, (_, i) => svg("stop", { offset: String(Math.round((i / (LOGO_STOPS - 1)) * 1e4) / 1e4), "stop-color": "rgb(139, 92, 246)" })));
}

export function logoColour(time, stop) {
  const position = time / LOGO_PHASE_MS + (stop / (LOGO_STOPS - 1)) * 1.6;
  const k = Math.floor(position);
  const blend = (1 - Math.cos((position - k) * Math.PI)) / 2;
  const from = LOGO_PALETTE[((k % 3) + 3) % 3];
  const to = LOGO_PALETTE[(((k + 1) % 3) + 3) % 3];
  return from.map((channel, i) => Math.round(channel + (to[i] - channel) * blend));
}

export function rampOffset(time) {
  return ((time % RAMP_PERIOD_MS) / RAMP_PERIOD_MS) * RAMP_UNITS;
}

// ---- baked glows ----

// A white mask whose alpha is the blurred glyph, at twice the view box size.
function bakeGlowMask(glyph, view, origin, radius, enlarge) {
  const [vx, vy, vw, vh] = view;
  const cx = vx + vw / 2;
  const cy = vy + vh / 2;
  return bakeMask(vw * 2, vh * 2, (context) => {
    context.setTransform(2, 0, 0, 2, -vx * 2, -vy * 2);
    context.translate(cx, cy);
    context.scale(enlarge, enlarge);
    context.translate(origin[0] - cx, origin[1] - cy);
    context.fill(new Path2D(glyph.d));
  }, Math.round(radius * 2));
}

// The glow layer: the moving gradient under a baked mask, in its own SVG just
// before the glyph's; engines without path objects keep a live blur instead.
function glowLayer({ glyph, view, origin, radius, enlarge, gradient, className }) {
  const viewBox = view.join(" ");
  if (typeof Path2D === "undefined") {
    const filterId = `${gradient.id}-blur`;
    return svg("svg", { class: `composited-text-glow ${className}`, viewBox, "aria-hidden": "true" },
      svg("defs", {}, gradient, svg("filter", { id: filterId, x: "-50%", y: "-50%", width: "200%", height: "200%" }, svg("feGaussianBlur", { stdDeviation: String(radius / 2) }))),
      svg("path", { d: glyph.d, transform: `translate(${origin[0]} ${origin[1]})`, fill: `url(#${gradient.id})`, filter: `url(#${filterId})` }));
  }
  const layer = svg("svg", { class: `composited-text-glow ${className}`, viewBox, "aria-hidden": "true" },
    svg("defs", {}, gradient),
    svg("rect", { x: String(view[0]), y: String(view[1]), width: String(view[2]), height: String(view[3]), fill: `url(#${gradient.id})` }));
  applyMask(layer, bakeGlowMask(glyph, view, origin, radius, enlarge));
  return layer;
}

// ---- the A/B letters and the wordmark ----

function buildLetter(side) {
  const letter = document.getElementById(`${side}-btn`);
  const glyph = GLYPH_OUTLINES[side];
  const id = `monitor-gradient-${side}`;
  const gradient = rampGradient(id, LETTER_STOPS[side]);
  const glowGradient = rampGradient(`${id}-composited`, LETTER_STOPS[side]);
  const place = "translate(16 33)";
  const glyphSvg = svg("svg", { class: "monitor-svg", viewBox: LETTER_VIEW.join(" "), "aria-hidden": "true" },
    svg("defs", {}, gradient),
    svg("path", { class: "monitor-svg-face", d: glyph.d, transform: place }),
    svg("path", { class: "monitor-svg-highlight", d: glyph.d, transform: place, fill: `url(#${id})` }));
  const glow = glowLayer({ glyph, view: LETTER_VIEW, origin: [16, 33], radius: 12, enlarge: 1.3, gradient: glowGradient, className: "monitor-svg-shadow" });
  for (const node of [...letter.childNodes]) if (node.nodeType === Node.TEXT_NODE) node.remove();
  letter.setAttribute("aria-label", side.toUpperCase());
  letter.prepend(glow, glyphSvg);
  motion.letterGradients.push(gradient, glowGradient);
}

function buildWordmark() {
  const word = document.querySelector(".wordmark-second");
  if (!word) return;
  const glyph = GLYPH_OUTLINES.wordmark;
  const gradient = wordmarkGradient("wordmark-glow-gradient");
  const glowGradient = wordmarkGradient("wordmark-glow-gradient-composited");
  const origin = `translate(0 ${WORDMARK_BASELINE})`;
  const sharp = svg("svg", { class: "wordmark-glyphs", viewBox: WORDMARK_VIEW.join(" "), "aria-hidden": "true" },
    svg("defs", {}, gradient),
    svg("path", { d: glyph.d, transform: origin, fill: "url(#wordmark-glow-gradient)" }));
  const glow = glowLayer({ glyph, view: WORDMARK_VIEW, origin: [0, WORDMARK_BASELINE], radius: 8, enlarge: 1, gradient: glowGradient, className: "wordmark-glow" });
  // Both pictures sit on the text's baseline; together they take the word's advance.
  const [vx, vy, vw, vh] = WORDMARK_VIEW;
  for (const picture of [glow, sharp]) {
    Object.assign(picture.style, { width: `${vw}px`, height: `${vh}px`, verticalAlign: `${-(vy + vh - WORDMARK_BASELINE)}px`, marginLeft: `${vx}px` });
  }
  glow.style.marginRight = `${-(vw + vx)}px`;
  sharp.style.marginRight = `${-(vw + vx - glyph.advance)}px`;
  word.setAttribute("aria-label", word.textContent);
  word.replaceChildren(glow, sharp);
  motion.wordmarkGradients.push(gradient, glowGradient);
}

// ---- copies of the letters in the measurement panels ----

// A copy of a side's letter pictures whose ids (and the references to them)
// carry a suffix, so the copy's gradients stay unique.
function copyLetter(side, suffix) {
  const pictures = [...document.querySelectorAll(`#${side}-btn > .composited-text-glow, #${side}-btn > .monitor-svg`)].map((node) => node.cloneNode(true));
  const gradients = [];
  for (const picture of pictures) {
    const renamed = new Map();
    for (const node of picture.querySelectorAll("[id]")) {
      renamed.set(node.id, `${node.id}-${suffix}`);
      node.id = `${node.id}-${suffix}`;
      if (node.localName === "linearGradient") gradients.push(node);
    }
    for (const node of picture.querySelectorAll("[fill^='url(#'], [filter^='url(#']")) {
      for (const name of ["fill", "filter"]) {
        const reference = node.getAttribute(name)?.match(/^url\(#(.+)\)$/);
        if (reference && renamed.has(reference[1])) node.setAttribute(name, `url(#${renamed.get(reference[1])})`);
      }
    }
  }
  return { pictures, gradients };
}

// The loudness panel's letters travel while the panel is open; the stereo
// panel shows the same pictures standing still.
function buildPanelLetters() {
  for (const [panel, suffix, moving] of [["loudness-centre", "loudness", true], ["stereo-centre", "stereo", false]]) {
    for (const letter of document.querySelectorAll(`#${panel} .panel-letter`)) {
      const side = letter.classList.contains("side-b") ? "b" : "a";
      const { pictures, gradients } = copyLetter(side, suffix);
      letter.setAttribute("aria-label", side.toUpperCase());
      letter.replaceChildren(...pictures);
      if (moving) motion.panelGradients.push(...gradients);
    }
  }
}

// ---- the loop button's icon and halo ----

const HALO_GREEN = ["#16a34a", "#4ade80", "#34d399", "#16a34a"];

// A blurred green square behind the button; its gradient travels with the others.
function loopHalo(id) {
  const gradient = rampGradient(`${id}-halo-gradient`, HALO_GREEN);
  gradient.classList.add("loop-local-gradient");
  motion.loopGradients.push(gradient);
  return svg("svg", { class: "loop-halo", viewBox: "-24 -24 72 72", "aria-hidden": "true" },
    svg("defs", {}, gradient, svg("filter", { id: `${id}-halo-blur`, x: "-100%", y: "-100%", width: "300%", height: "300%" }, svg("feGaussianBlur", { stdDeviation: "7" }))),
    svg("rect", { width: "24", height: "24", rx: "6", fill: `url(#${id}-halo-gradient)`, filter: `url(#${id}-halo-blur)` }));
}

// The loop and sync buttons: a halo and an icon stroked with a local gradient.
// Only the loop icon's colours ease (the sync icon keeps its grey stops).
function buildLoopIcons() {
  for (const id of ["loop-toggle-btn", "sync-btn"]) {
    const icon = document.querySelector(`#${id} svg`);
    if (!icon) continue;
    icon.before(loopHalo(id));
    const gradient = svg("linearGradient", { id: `${id}-icon-gradient`, class: "loop-local-gradient", gradientUnits: "userSpaceOnUse", x1: "0", y1: "0", x2: String(RAMP_UNITS / 2), y2: "0", spreadMethod: "repeat" },
      ...RAMP_STOP_OFFSETS.map((offset) => svg("stop", { offset: String(offset), "stop-color": "#8a8f99" })));
    icon.prepend(svg("defs", {}, gradient));
    icon.setAttribute("stroke", `url(#${id}-icon-gradient)`);
    if (id === "loop-toggle-btn") motion.loopIcon.gradient = gradient;
    motion.loopGradients.push(gradient);
  }
}

const rgb = (channels) => `rgb(${channels.join(", ")})`;

function easeLoopIcon(time) {
  const button = document.getElementById("loop-toggle-btn");
  const gradient = motion.loopIcon.gradient;
  if (!button || !gradient) return;
  const state = motion.loopIcon;
  const dt = state.last ? Math.min(Math.max(time - state.last, 0), 64) : 16;
  state.last = time;
  const blend = 1 - Math.exp(-dt / LOOP_ICON_EASE_MS);
  const active = button.classList.contains("active") || button.getAttribute("aria-pressed") === "true";
  state.mix += ((active ? 1 : 0) - state.mix) * blend;
  const target = button.matches(":hover") ? LOOP_HOVER : LOOP_IDLE;
  state.base = state.base.map((channel, i) => channel + (target[i] - channel) * blend);
  gradient.querySelectorAll("stop").forEach((stop, i) => {
    stop.setAttribute("stop-color", rgb(state.base.map((channel, c) => Math.round(channel + (LOOP_ACTIVE[i][c] - channel) * state.mix))));
  });
}

// ---- the artwork glow ----

const GLOW_CANVAS = 112;
const GLOW_COVER_AT = 32;
const GLOW_COVER_SIZE = 48;
const GLOW_RADIUS = 10;

// The cover, blurred once per source; false when its pixels cannot be read
// (an image from another origin).
function paintArtworkGlow(canvas, cover) {
  const context = canvas.getContext("2d");
  context.clearRect(0, 0, GLOW_CANVAS, GLOW_CANVAS);
  let image;
  try {
    context.drawImage(cover, GLOW_COVER_AT, GLOW_COVER_AT, GLOW_COVER_SIZE, GLOW_COVER_SIZE);
    image = context.getImageData(0, 0, GLOW_CANVAS, GLOW_CANVAS);
  } catch {
    context.clearRect(0, 0, GLOW_CANVAS, GLOW_CANVAS);
    return false;
  }
  const size = GLOW_CANVAS * GLOW_CANVAS;
  const channels = [0, 1, 2, 3].map(() => new Float32Array(size));
  for (let i = 0; i < size; ++i) {
    const alpha = image.data[i * 4 + 3] / 255;
    for (let c = 0; c < 3; ++c) channels[c][i] = image.data[i * 4 + c] * alpha;
    channels[3][i] = image.data[i * 4 + 3];
  }
  for (const channel of channels) boxBlur(channel, GLOW_CANVAS, GLOW_CANVAS, GLOW_RADIUS);
  for (let i = 0; i < size; ++i) {
    const alpha = channels[3][i];
    for (let c = 0; c < 3; ++c) image.data[i * 4 + c] = alpha > 0 ? Math.round((channels[c][i] * 255) / alpha) : 0;
    image.data[i * 4 + 3] = Math.round(alpha);
  }
  context.putImageData(image, 0, 0);
  return true;
}

function installArtworkGlow() {
  const cover = document.getElementById("np-artwork");
  const box = document.getElementById("np-artwork-box");
  if (!cover || !box) return;
  const canvas = el("canvas", { id: "np-artwork-glow", width: String(GLOW_CANVAS), height: String(GLOW_CANVAS) });
  const halo = el("div", { id: "np-artwork-halo", "aria-hidden": "true" }, canvas);
  box.before(halo);
  cover.after(el("span", { id: "np-artwork-open-hint", "aria-hidden": "true" },
    svg("svg", { viewBox: "0 0 14 14", fill: "none", stroke: "currentColor", "stroke-width": "1.5", "stroke-linecap": "round", "stroke-linejoin": "round" },
      svg("path", { d: "M6 3H3.5A1 1 0 0 0 2.5 4v6.5a1 1 0 0 0 1 1H10a1 1 0 0 0 1-1V8M8 2.5h3.5V6M11.5 2.5 6.5 7.5" }))));
  const glow = { source: null, readable: false };
  const update = () => {
    const source = cover.getAttribute("src");
    const shown = Boolean(source) && cover.complete && cover.naturalWidth > 0 && !cover.hidden && getComputedStyle(cover).display !== "none";
    if (shown && source !== glow.source) {
      glow.source = source;
      glow.readable = paintArtworkGlow(canvas, cover);
    }
    halo.classList.toggle("has-artwork", shown && glow.readable);
  };
  new MutationObserver(update).observe(cover, { attributes: true, attributeFilter: ["src", "style"] });
  new MutationObserver(update).observe(box, { attributes: true, attributeFilter: ["class"] });
  cover.addEventListener("load", update);
  cover.addEventListener("error", update);
  update();
}

// ---- the per-frame loop ----

function paintFrame(time) {
  const still = reducedMotion();
  const clock = still ? 0 : time;
  const offset = `translate(${rampOffset(clock).toFixed(3)}, 0)`;
  for (const gradient of motion.letterGradients) gradient.setAttribute("gradientTransform", offset);
  for (const gradient of motion.loopGradients) gradient.setAttribute("gradientTransform", offset);
  if (document.getElementById("loudness-centre")?.classList.contains("active")) {
    for (const gradient of motion.panelGradients) gradient.setAttribute("gradientTransform", offset);
  }
  if (motion.wordmarkGradients.length) {
    const colours = Array.from({ length: LOGO_STOPS }, (_, i) => rgb(logoColour(clock, i)));
    const sway = `rotate(${(LOGO_SWAY_DEG * Math.sin(clock / LOGO_SWAY_MS)).toFixed(3)} 16 10)`;
    for (const gradient of motion.wordmarkGradients) {
      gradient.setAttribute("gradientTransform", sway);
      gradient.querySelectorAll("stop").forEach((stop, i) => stop.setAttribute("stop-color", colours[i]));
    }
  }
  easeLoopIcon(time);
  requestAnimationFrame(paintFrame);
}

// ---- EQ bars ----

const eqLive = { a: null, b: null };

function sideIsLive(stack, side) {
  return !reducedMotion() && stack.classList.contains(`sel-${side}`) && !stack.classList.contains(`eq-quiet-${side}`);
}

function moveBar(bar, index, live) {
  const from = getComputedStyle(bar).transform;
  for (const animation of bar.getAnimations()) animation.cancel();
  const start = from && from !== "none" ? from : `scaleY(${EQ_REST})`;
  if (!live) {
    bar.animate([{ transform: start }, { transform: `scaleY(${EQ_REST})` }], { duration: reducedMotion() ? 0 : 360, easing: EQ_SETTLE, fill: "forwards" });
    return;
  }
  bar.animate([{ transform: start }, { transform: "scaleY(0.3)" }], { duration: 120, easing: "ease-out", fill: "forwards" });
  bar.animate([
    { transform: "scaleY(0.3)", easing: "ease-in-out" },
    { transform: "scaleY(1)", offset: 0.35, easing: "ease-in-out" },
    { transform: "scaleY(0.55)", offset: 0.6, easing: "ease-in-out" },
    { transform: "scaleY(0.85)" },
  ], { duration: EQ_DURATIONS_MS[index], delay: 120, iterations: Infinity, direction: "alternate" });
}

function updateEqBars() {
  const stack = document.getElementById("panel-stack");
  for (const side of ["a", "b"]) {
    const live = sideIsLive(stack, side);
    if (live === eqLive[side]) continue;
    const first = eqLive[side] === null;
    eqLive[side] = live;
    if (first && !live) continue; // at rest already
    document.querySelectorAll(`#${side}-btn .ab-eq i`).forEach((bar, i) => moveBar(bar, i, live));
  }
}

function installEqBars() {
  const stack = document.getElementById("panel-stack");
  new MutationObserver(updateEqBars).observe(stack, { attributes: true, attributeFilter: ["class"] });
  window.matchMedia("(prefers-reduced-motion: reduce)").addEventListener("change", updateEqBars);
  updateEqBars();
}

// ---- dotted outlines ----

function roundedLoop(width, height, r) {
  const i = 0.5;
  const right = width - i;
  const bottom = height - i;
  const arc = (x, y) => `A${r} ${r} 0 0 1 ${x} ${y}`;
  return `H${right - r} ${arc(right, i + r)} V${bottom - r} ${arc(right - r, bottom)} H${i + r} ${arc(i, bottom - r)} V${i + r} ${arc(i + r, i)}`;
}

// Twice round in one path, so that the dots never split at the start.
export function antsPath(width, height, radius) {
  const loop = roundedLoop(width, height, radius);
  return `M${0.5 + radius} 0.5 ${loop} ${loop}`;
}

export function drawAnts(host) {
  const path = host.querySelector(":scope > .sx-ants path");
  const width = host.offsetWidth;
  const height = host.offsetHeight;
  if (!path || width === 0 || height === 0) return;
  const radius = Number.parseFloat(getComputedStyle(host).getPropertyValue("--ants-r"));
  path.setAttribute("d", antsPath(width, height, Number.isFinite(radius) ? radius : 1.5));
  path.parentElement.setAttribute("viewBox", `0 0 ${width} ${height}`);
}

const antsObserver = typeof ResizeObserver === "undefined" ? null : new ResizeObserver((entries) => {
  for (const entry of entries) drawAnts(entry.target);
});

export function addAnts(host, pathLength) {
  if (!host || host.querySelector(":scope > .sx-ants")) return;
  host.append(svg("svg", { class: "sx-ants", "aria-hidden": "true" }, svg("path", { pathLength: String(pathLength) })));
  drawAnts(host);
  antsObserver?.observe(host);
}

// ---- start-up ----

function scheduleLayerRefresh() {
  onStageScaleChange(() => requestAnimationFrame(() => requestAnimationFrame(refreshRampLayers)));
  setTimeout(refreshRampLayers, LAYER_REFRESH_AFTER_LOAD_MS);
}

export function installMotion() {
  buildLetter("a");
  buildLetter("b");
  buildWordmark();
  buildPanelLetters();
  buildLoopIcons();
  installRings();
  addAnts(document.getElementById("gain-auto-btn"), 50);
  addAnts(document.getElementById("preview-menu-btn"), 30);
  addAnts(document.getElementById("update-btn"), 50);
  installEqBars();
  installArtworkGlow();
  scheduleLayerRefresh();
  requestAnimationFrame(paintFrame);
}
