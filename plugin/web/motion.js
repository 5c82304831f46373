// The page's motion: the EQ bars under the A/B letters and the dotted
// outlines. The letters themselves are flat outlines of the page font; nothing
// here runs per frame.
import { el, svg } from "./dom.js";
import { GLYPH_OUTLINES } from "./glyph-outlines.js";
import { refreshRampLayers } from "./grip.js";
import { installLiveOutlines } from "./live-outlines.js";
import { LEVEL_TICK_MS, levelPollRuns, onLevelTick } from "./meters.js";
import { reducedMotion } from "./page-state.js";
import { onStageScaleChange } from "./stage.js";

const EQ_DURATIONS_MS = [900, 640, 780];
const EQ_REST = 0.25;
const EQ_SETTLE = "cubic-bezier(.22, .7, .25, 1)";
const LAYER_REFRESH_AFTER_LOAD_MS = 1400;
const LETTER_VIEW = [-32, -32, 96, 107];

// ---- the A/B letters ----

function letterPicture(side) {
  return svg("svg", { class: "monitor-svg", viewBox: LETTER_VIEW.join(" "), "aria-hidden": "true" },
    svg("path", { class: "monitor-svg-face", d: GLYPH_OUTLINES[side].d, transform: "translate(16 33)" }));
}

function buildLetter(side) {
  const letter = document.getElementById(`${side}-btn`);
  for (const node of [...letter.childNodes]) if (node.nodeType === Node.TEXT_NODE) node.remove();
  letter.setAttribute("aria-label", side.toUpperCase());
  letter.prepend(letterPicture(side));
}

// The loudness and stereo panels show the same letters, in their side's colour.
function buildPanelLetters() {
  for (const letter of document.querySelectorAll("#loudness-centre .panel-letter, #stereo-centre .panel-letter")) {
    const side = letter.classList.contains("side-b") ? "b" : "a";
    letter.setAttribute("aria-label", side.toUpperCase());
    letter.replaceChildren(letterPicture(side));
  }
}

// ---- the cover's open hint ----

function installCoverHint() {
  document.getElementById("np-artwork")?.after(el("span", { id: "np-artwork-open-hint", "aria-hidden": "true" },
    svg("svg", { viewBox: "0 0 14 14", fill: "none", stroke: "currentColor", "stroke-width": "1.5", "stroke-linecap": "round", "stroke-linejoin": "round" },
      svg("path", { d: "M6 3H3.5A1 1 0 0 0 2.5 4v6.5a1 1 0 0 0 1 1H10a1 1 0 0 0 1-1V8M8 2.5h3.5V6M11.5 2.5 6.5 7.5" }))));
}

// ---- EQ bars ----

// The bars' animations are held paused and moved to the present on each tick
// of the level bars beside them, so they draw in the frames the level bars
// draw anyway instead of in every display frame of their own. Without the
// level poll they keep a timer of the same period.
const drivenBars = new Map(); // animation -> its start, in performance.now() time

function drive(bar, keyframes, timing) {
  const animation = bar.animate(keyframes, timing);
  animation.pause();
  drivenBars.set(animation, performance.now());
}

function advanceEqBars() {
  const now = performance.now();
  for (const [animation, startedAt] of drivenBars) {
    const elapsed = now - startedAt;
    if (elapsed < animation.effect.getComputedTiming().endTime) {
      animation.currentTime = elapsed;
      continue;
    }
    animation.finish();
    drivenBars.delete(animation);
  }
}

const eqLive = { a: null, b: null };

function sideIsLive(stack, side) {
  return !reducedMotion() && stack.classList.contains(`sel-${side}`) && !stack.classList.contains(`eq-quiet-${side}`);
}

function moveBar(bar, index, live) {
  const from = getComputedStyle(bar).transform;
  for (const animation of bar.getAnimations()) {
    animation.cancel();
    drivenBars.delete(animation);
  }
  const start = from && from !== "none" ? from : `scaleY(${EQ_REST})`;
  if (!live) {
    drive(bar, [{ transform: start }, { transform: `scaleY(${EQ_REST})` }], { duration: reducedMotion() ? 0 : 360, easing: EQ_SETTLE, fill: "forwards" });
    return;
  }
  drive(bar, [{ transform: start }, { transform: "scaleY(0.3)" }], { duration: 120, easing: "ease-out", fill: "forwards" });
  drive(bar, [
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
  if (levelPollRuns()) onLevelTick.add(advanceEqBars);
  else setInterval(advanceEqBars, LEVEL_TICK_MS);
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
  buildPanelLetters();
  installLiveOutlines();
  addAnts(document.getElementById("gain-auto-btn"), 50);
  addAnts(document.getElementById("preview-menu-btn"), 30);
  addAnts(document.getElementById("update-btn"), 50);
  installEqBars();
  installCoverHint();
  scheduleLayerRefresh();
}
