// The two level bars beside the A/B switch and their loudness readouts.
import { callNative, hasNative } from "./bridge.js";
import { writeStyle, writeText } from "./dom.js";
import { writeInAnimationFrame } from "./frame-writes.js";
import { anyMeasurementOpen, closeMeasurementPanels } from "./measurement-panels.js";
import { HELPER_STATUS, LOUDNESS_FLOOR_LUFS } from "./native-facts.js";
import { bMeasuredNow, hookList, pageState } from "./page-state.js";

export const LEVEL_TICK_MS = 45;
const BAR_FLOOR_DB = -48;
const QUIET_DB = -60;
const RELEASE_DB_PER_TICK = (8.686 / 0.22) * 0.045;
const MODES = [
  { key: "M", label: "MOMENTARY" },
  { key: "S", label: "SHORT TERM" },
  { key: "I", label: "INTEGRATED" },
];

const byId = (id) => document.getElementById(id);
const panelStack = byId("panel-stack");
const fills = { a: byId("lufs-meter-fill-a"), b: byId("lufs-meter-fill-b") };
const texts = { a: byId("lufs-value-a-text"), b: byId("lufs-value-b-text") };

export const meters = {
  lastLufs: { a: { M: null, S: null, I: null }, b: { M: null, S: null, I: null } },
  lufsMode: { a: 2, b: 2 },
  shownB: BAR_FLOOR_DB,
  // While the helper reports a capture fault, B's readout names it instead of a value.
  bStatusWord: "",
};

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

function barPercent(db) {
  return Number.isFinite(db) ? ((clamp(db, BAR_FLOOR_DB, 0) - BAR_FLOOR_DB) / -BAR_FLOOR_DB) * 100 : 0;
}

export function formatLufs(value) {
  return typeof value === "number" && Number.isFinite(value) && value > LOUDNESS_FLOOR_LUFS ? value.toFixed(1) : "--";
}

function readoutText(side) {
  if (side === "b" && meters.bStatusWord) return meters.bStatusWord;
  const mode = MODES[meters.lufsMode[side]];
  return `${formatLufs(meters.lastLufs[side][mode.key])} LUFS ${mode.label}`;
}

export function renderLufsReadout(side) {
  writeInAnimationFrame(() => writeText(texts[side], readoutText(side)));
}

// The reference meter's state: "HELPER OFF", "NO AUDIO SOURCE" and "CAPTURE
// FAILED" hold B's readout until the helper reports capturing again.
export function noteReferenceMeterB(answer) {
  if (!answer || typeof answer !== "object") return;
  if (answer.available === false) meters.bStatusWord = "HELPER OFF";
  else if (answer.status === HELPER_STATUS.NO_RENDER_ENDPOINT) meters.bStatusWord = "NO AUDIO SOURCE";
  else if (answer.status === HELPER_STATUS.CAPTURE_FAILED) meters.bStatusWord = "CAPTURE FAILED";
  else if (answer.status === HELPER_STATUS.CAPTURING) meters.bStatusWord = "";
  renderLufsReadout("b");
}

// B's poll stopped: its last state word no longer speaks for the helper.
export function forgetReferenceMeterBStatus() {
  if (!meters.bStatusWord) return;
  meters.bStatusWord = "";
  renderLufsReadout("b");
}

let tick = 0;
function applyLevels(levels) {
  pageState.lastMeterLevels = levels;
  writeStyle(fills.a, "height", `${barPercent(levels.a)}%`);
  if (bMeasuredNow()) meters.shownB = levels.bAvailable && Number.isFinite(levels.b) ? levels.b : BAR_FLOOR_DB;
  else meters.shownB = Math.max(BAR_FLOOR_DB, meters.shownB - RELEASE_DB_PER_TICK);
  writeStyle(fills.b, "height", `${barPercent(meters.shownB)}%`);
  panelStack.classList.toggle("eq-quiet-a", !(levels.a > QUIET_DB));
  panelStack.classList.toggle("eq-quiet-b", !(levels.bAvailable && levels.b > QUIET_DB));
  meters.lastLufs.a = { M: levels.aM, S: levels.aS, I: levels.aI };
  // A helper that is serving but has measured no packet still holds the
  // section's initial zeros: those are no reading.
  if (levels.bAvailable) meters.lastLufs.b = levels.bBlocks === 0 ? { M: null, S: null, I: null } : { M: levels.bM, S: levels.bS, I: levels.bI };
  tick += 1;
  if (tick % 3 === 0) {
    renderLufsReadout("a");
    if (levels.bAvailable) renderLufsReadout("b");
  }
}

// Runs after each answer of the level poll, drawn or skipped, in the same task
// (the running animation's next frame while one runs).
export const onLevelTick = hookList();
export const levelPollRuns = () => hasNative("getMeterLevels");

let levelRequestOpen = false;
function levelTick() {
  if (levelRequestOpen) return;
  levelRequestOpen = true;
  callNative("getMeterLevels").then((levels) => {
    levelRequestOpen = false;
    writeInAnimationFrame(() => {
      if (levels && typeof levels === "object") applyLevels(levels);
      onLevelTick();
    });
  });
}

function installModeCycling(side) {
  const readout = byId(`lufs-value-${side}`);
  readout.addEventListener("pointerdown", (event) => {
    event.preventDefault();
    event.stopPropagation();
    // Consumed here, so the page-wide rule never sees it: a readout is outside the panels.
    if (anyMeasurementOpen()) closeMeasurementPanels();
    meters.lufsMode[side] = (meters.lufsMode[side] + 1) % MODES.length;
    renderLufsReadout(side);
    // The click that follows must not reach the A/B switch.
    readout.addEventListener("click", (click) => click.stopPropagation(), { once: true, capture: true });
  });
}

export function installLevelMeters() {
  installModeCycling("a");
  installModeCycling("b");
  renderLufsReadout("a");
  renderLufsReadout("b");
  if (!levelPollRuns()) return;
  levelTick();
  setInterval(levelTick, LEVEL_TICK_MS);
}
