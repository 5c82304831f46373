// The three EQ bars under each A/B letter. Their motion is computed here and
// written as a plain transform on each tick of the level bars beside them, so
// they draw in the frames the level bars draw anyway. No animation object is
// left with the document: the engine would tick its timeline on every display
// frame for one, even a paused one.
import { writeStyle } from "./dom.js";
import { LEVEL_TICK_MS, levelPollRuns, onLevelTick } from "./meters.js";
import { reducedMotion } from "./page-state.js";

const DURATIONS_MS = [900, 640, 780];
const REST = 0.25;
const RISE_TO = 0.3;
const RISE_MS = 120;
const SETTLE_MS = 360;
// One iteration of the loop: (offset, vertical scale), each step eased in and out.
const LOOP = [[0, 0.3], [0.35, 1], [0.6, 0.55], [1, 0.85]];

// A CSS cubic-bezier timing function: x is solved for t, then y(t) is returned.
function cubicBezier(x1, y1, x2, y2) {
  const at = (t, p1, p2) => ((1 - 3 * p2 + 3 * p1) * t + (3 * p2 - 6 * p1)) * t * t + 3 * p1 * t;
  return (x) => {
    if (x <= 0 || x >= 1) return Math.min(1, Math.max(0, x));
    let low = 0;
    let high = 1;
    let t = x;
    for (let i = 0; i < 40 && high - low > 1e-7; ++i) {
      if (at(t, x1, x2) < x) low = t;
      else high = t;
      t = (low + high) / 2;
    }
    return at(t, y1, y2);
  };
}

const EASE_IN_OUT = cubicBezier(0.42, 0, 0.58, 1);
const EASE_OUT = cubicBezier(0, 0, 0.58, 1);
const SETTLE_EASING = cubicBezier(0.22, 0.7, 0.25, 1);

function loopScale(progress) {
  for (let i = 1; i < LOOP.length; ++i) {
    const [endOffset, endScale] = LOOP[i];
    if (progress > endOffset && i < LOOP.length - 1) continue;
    const [startOffset, startScale] = LOOP[i - 1];
    const local = (progress - startOffset) / (endOffset - startOffset);
    return startScale + (endScale - startScale) * EASE_IN_OUT(local);
  }
  return LOOP[0][1];
}

// A live bar: eases from where it was to the loop's start, then runs the loop
// forever, every other iteration backwards.
function risingScale(from, elapsed, duration) {
  if (elapsed < RISE_MS) return from + (RISE_TO - from) * EASE_OUT(elapsed / RISE_MS);
  const looped = elapsed - RISE_MS;
  const iteration = Math.floor(looped / duration);
  const progress = (looped - iteration * duration) / duration;
  return loopScale(iteration % 2 === 0 ? progress : 1 - progress);
}

// The scale of a bar's motion `elapsed` ms after it began; null once it has come to rest.
function eqBarScale(motion, elapsed) {
  if (motion.live) return risingScale(motion.from, elapsed, motion.duration);
  if (elapsed >= motion.duration) return null;
  return motion.from + (REST - motion.from) * SETTLE_EASING(elapsed / motion.duration);
}

const shownScale = new Map(); // bar -> the scale last written
const motions = new Map(); // bar -> { live, from, duration, startedAt }

function showScale(bar, scale) {
  shownScale.set(bar, scale);
  writeStyle(bar, "transform", `scaleY(${scale.toFixed(4)})`);
}

function advanceEqBars() {
  const now = performance.now();
  for (const [bar, motion] of motions) {
    const scale = eqBarScale(motion, now - motion.startedAt);
    if (scale === null) {
      motions.delete(bar);
      showScale(bar, REST);
    } else {
      showScale(bar, scale);
    }
  }
}

function moveBar(bar, index, live) {
  const from = shownScale.get(bar) ?? REST;
  const duration = live ? DURATIONS_MS[index] : reducedMotion() ? 0 : SETTLE_MS;
  motions.set(bar, { live, from, duration, startedAt: performance.now() });
}

const eqLive = { a: null, b: null };

function sideIsLive(stack, side) {
  return !reducedMotion() && stack.classList.contains(`sel-${side}`) && !stack.classList.contains(`eq-quiet-${side}`);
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
  advanceEqBars();
}

export function installEqBars() {
  const stack = document.getElementById("panel-stack");
  if (levelPollRuns()) onLevelTick.add(advanceEqBars);
  else setInterval(advanceEqBars, LEVEL_TICK_MS);
  new MutationObserver(updateEqBars).observe(stack, { attributes: true, attributeFilter: ["class"] });
  window.matchMedia("(prefers-reduced-motion: reduce)").addEventListener("change", updateEqBars);
  updateEqBars();
}
