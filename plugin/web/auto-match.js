// Auto-Match: measures A and B over the same stretch of time with the
// BS.1770 gates and slides the gain to the difference.
import { callNative, gainStateA, gainStateB } from "./bridge.js";
import { onAbChange, setAbSelected } from "./ab-switch.js";
import { gainDb, gainRange, gainRelay, gainSide, onGainAction, setGainDb, updateGainUI } from "./gain.js";
import { ABSOLUTE_GATE_LUFS, LOUDNESS_FLOOR_LUFS } from "./native-facts.js";
import { pageState } from "./page-state.js";

const AUTO_POLL_MS = 200;
const AUTO_A_LIVENESS_MS = 250;
const AUTO_RAMP_MS = 800;
const AUTO_SAY_MS = 3000;
const AUTO_MATCHED_MS = 1800;
const RUN_LIMIT_MS = 24000;
const WINDOW_MS = 15000;
const MIN_SPAN_MS = 5900;
const MIN_BLOCKS = 20;
const MIN_PART_BLOCKS = 8;
const RECENT_MS = 3000;
const STABLE_DB = 0.5;
const FRESH_MS = 600;
const LIVENESS_TAIL_MS = 1500;
const GAP_MS = 180;
const LEAD_MS = 400;
const B_LEAD_MS = 600;
const RESULT_AFTER_MS = 1200;
const UNSTEADY_SPAN_MS = 14500;
const PLAY_NUDGE_AFTER_MS = 7000;
const BUTTON_TITLE =
  "Match playback loudness over 6\u201315 seconds; choose comparable passages. Click again to cancel. Adjust the gain afterwards to taste.";
const APPROXIMATE = "Approximate \u2014 trim by ear";
const ABSOLUTE_GATE = 10 ** ((ABSOLUTE_GATE_LUFS + 0.691) / 10);

const byId = (id) => document.getElementById(id);
const mainView = byId("main-view");
const button = byId("gain-auto-btn");
const label = byId("gain-auto-label");
const progress = byId("gain-auto-progress");
const inline = document.querySelector(".gain-inline");
const dim = byId("auto-dim");
const highlight = byId("auto-match-highlight");

let run = null;
let sayTimer = 0;

export function autoMatchActive() {
  return run !== null;
}

// ---- measuring ----

export function gatedMatchLoudness(rows) {
  const energies = rows.map((row) => row[1]).filter((e) => Number.isFinite(e) && e > ABSOLUTE_GATE);
  if (energies.length === 0) return null;
  const mean = (list) => list.reduce((sum, e) => sum + e, 0) / list.length;
  const relativeGate = Math.max(ABSOLUTE_GATE, 0.1 * mean(energies));
  const kept = energies.filter((e) => e >= relativeGate);
  if (kept.length === 0) return null;
  return { loudness: -0.691 + 10 * Math.log10(mean(kept)), count: kept.length };
}

// Pairs of finite numbers, in time order; a gap longer than 180 ms starts the series again.
function cleanRows(rows) {
  let kept = [];
  for (const row of Array.isArray(rows) ? rows : []) {
    if (!Array.isArray(row) || row.length < 2 || !Number.isFinite(row[0]) || !Number.isFinite(row[1]) || row[1] < 0) continue;
    const previous = kept.at(-1);
    if (previous && row[0] <= previous[0]) continue;
    if (previous && row[0] - previous[0] > GAP_MS) kept = [];
    kept.push(row);
  }
  return kept;
}

const within = (rows, from, to) => rows.filter((row) => row[0] >= from && row[0] <= to);

function difference(a, b, from, to) {
  const la = gatedMatchLoudness(within(a, from, to));
  const lb = gatedMatchLoudness(within(b, from, to));
  if (!la || !lb || la.count < MIN_PART_BLOCKS || lb.count < MIN_PART_BLOCKS) return null;
  return lb.loudness - la.loudness;
}

export function evaluateAutoMatch(answer, since) {
  if (!answer || typeof answer !== "object" || !Number.isFinite(answer.now)) return { error: "Measurement unavailable", span: 0 };
  if (answer.captureAvailable === false) return { error: "Audio helper unavailable", span: 0 };
  if (answer.captureStatus === 3) return { error: "Audio capture unavailable", span: 0 };
  if (answer.captureStatus === 4) return { error: "Audio capture failed", span: 0 };
  const a = cleanRows(answer.a);
  const b = cleanRows(answer.b);
  if (a.length === 0 || a.at(-1)[0] < answer.now - FRESH_MS) return { error: "Press play in your DAW", span: 0 };
  if (b.length === 0 || b.at(-1)[0] < answer.now - FRESH_MS) return { error: "Reference not playing", span: 0 };
  const end = Math.min(a.at(-1)[0], b.at(-1)[0]);
  const start = Math.max(a[0][0], b[0][0], since + LEAD_MS, end - WINDOW_MS);
  const span = end - start;
  const la = gatedMatchLoudness(within(a, start, end));
  if (!la || !gatedMatchLoudness(within(a, end - LIVENESS_TAIL_MS, end))) return { error: "Press play in your DAW", span };
  const lb = gatedMatchLoudness(within(b, start, end));
  if (!lb || !gatedMatchLoudness(within(b, end - LIVENESS_TAIL_MS, end))) return { error: "Reference not playing", span };
  if (span < MIN_SPAN_MS || la.count < MIN_BLOCKS || lb.count < MIN_BLOCKS) return { span };
  const wanted = lb.loudness - la.loudness;
  const middle = start + span / 2;
  const first = difference(a, b, start, middle);
  const second = difference(a, b, middle, end);
  const recent = difference(a, b, end - RECENT_MS, end);
  const stable = first !== null && second !== null && recent !== null
    && Math.abs(first - second) <= STABLE_DB && Math.abs(recent - wanted) <= STABLE_DB;
  return { span, wanted, stable };
}

// ---- the slide ----

export function rampGainTo(targetDb, activeRun, relay = gainRelay()) {
  const { start, end } = gainRange(relay);
  const target = Math.min(end, Math.max(start, targetDb));
  const from = gainDb(relay);
  if (Math.abs(target - from) < 0.01) return Promise.resolve(target);
  return new Promise((resolve) => {
    const began = performance.now();
    let reached = from;
    gainSide.slideRunning = true;
    relay.sliderDragStarted();
    let finished = false;
    const finish = () => {
      if (finished) return;
      finished = true;
      activeRun.endSlide = null;
      relay.sliderDragEnded();
      gainSide.slideRunning = false;
      updateGainUI();
      resolve(reached);
    };
    // A cancel ends the slide's gesture at once, before the gesture that cancelled it begins.
    activeRun.endSlide = finish;
    const step = () => {
      if (finished) return;
      if (activeRun.cancelled) return finish();
      const t = Math.min(1, (performance.now() - began) / AUTO_RAMP_MS);
      const eased = t < 0.5 ? 2 * t * t : 1 - (-2 * t + 2) ** 2 / 2;
      reached = t === 1 ? target : from + (target - from) * eased;
      setGainDb(reached, relay);
      updateGainUI(reached);
      if (t === 1) finish();
      else requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
}

// ---- status on the button and the dimming ----

function setStatus(text) {
  label.textContent = text;
  button.title = BUTTON_TITLE;
  inline.classList.toggle("auto-status-visible", text !== "Auto-Match");
  placeDimming();
}

function emptyProgress() {
  progress.style.transition = "none";
  progress.style.width = "0%";
  void progress.offsetWidth;
  progress.style.transition = "";
}

function clearOutcome() {
  clearTimeout(sayTimer);
  button.classList.remove("done", "saying");
  mainView.classList.remove("auto-match-success");
}

function sayOnAutoButton(text, success) {
  clearTimeout(sayTimer);
  button.classList.toggle("done", success);
  button.classList.toggle("saying", !success);
  mainView.classList.toggle("auto-match-success", success);
  setStatus(text);
  sayTimer = setTimeout(() => {
    clearOutcome();
    setStatus("Auto-Match");
    emptyProgress();
  }, text === "Matched" ? AUTO_MATCHED_MS : AUTO_SAY_MS);
}

function placeDimming() {
  const lit = mainView.classList.contains("auto-matching") || mainView.classList.contains("auto-match-success");
  if (!lit) {
    dim.style.clipPath = "";
    return;
  }
  const view = mainView.getBoundingClientRect();
  const scale = view.width / (mainView.offsetWidth || 1) || 1;
  const boxOf = (element) => {
    const r = element.getBoundingClientRect();
    return { x: (r.left - view.left) / scale, y: (r.top - view.top) / scale, w: r.width / scale, h: r.height / scale };
  };
  const b = boxOf(button);
  Object.assign(highlight.style, { left: `${b.x}px`, top: `${b.y}px`, width: `${b.w}px`, height: `${b.h}px`, borderRadius: getComputedStyle(button).borderRadius });
  // Holes are drawn against the outer rectangle's direction, so they cut out.
  const hole = ({ x, y, w, h }) => `M${x} ${y}V${y + h}H${x + w}V${y}Z`;
  const holes = [hole(b)];
  if (mainView.classList.contains("auto-reading-b")) holes.push(hole(boxOf(document.querySelector(".reference-controls-background"))));
  dim.style.clipPath = `path(evenodd, "M0 0H${mainView.offsetWidth}V${mainView.offsetHeight}H0Z ${holes.join(" ")}")`;
}

// ---- the run ----

export function endAutoMatch(text, success = false) {
  if (!run) return;
  const ended = run;
  ended.cancelled = true;
  run = null;
  ended.endSlide?.();
  const line = `auto match ended: ${text || "stopped"} | adjusting ${gainSide.target === "b" ? "B" : "A"}, pass-through ${gainSide.available ? "on" : "off"}, last reading: ${ended.lastDiagnostic || "fine"}${ended.lastSummary ? ` | ${ended.lastSummary}` : ""}`;
  callNative("supportLog", line);
  button.classList.remove("matching");
  mainView.classList.remove("auto-matching", "auto-reading-b", "auto-match-b");
  byId("daw-name").classList.remove("auto-dimmed");
  if (!success) emptyProgress();
  if (text) sayOnAutoButton(text, success);
  else setStatus("Auto-Match");
  placeDimming();
}

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function aIsLive(activeRun) {
  const before = pageState.lastMeterLevels?.aBlocks;
  await wait(AUTO_A_LIVENESS_MS);
  const levels = pageState.lastMeterLevels;
  if (activeRun.cancelled || !Number.isFinite(before) || !Number.isFinite(levels?.aBlocks)) return false;
  return levels.aBlocks !== before && levels.aM > LOUDNESS_FLOOR_LUFS;
}

function summaryOf(answer, evaluation) {
  const count = (rows) => (Array.isArray(rows) ? rows.length : 0);
  const trim = Number.isFinite(evaluation.wanted) ? evaluation.wanted.toFixed(1) : "-";
  return `measured ${(evaluation.span / 1000).toFixed(1)} s, wanted ${trim} dB, stable ${Boolean(evaluation.stable)}, A ${count(answer?.a)} B ${count(answer?.b)} blocks, capture status ${answer?.captureStatus}`;
}

async function measure(activeRun, startedAt, historyStart) {
  let nudged = false;
  while (!activeRun.cancelled && Date.now() - startedAt < RUN_LIMIT_MS) {
    const answer = await callNative("getAutoMatchMeasurements");
    if (activeRun.cancelled) return null;
    const evaluation = evaluateAutoMatch(answer, Math.max(historyStart, pageState.autoMatchHistorySince));
    activeRun.lastDiagnostic = evaluation.error || "Not enough audio";
    activeRun.lastSummary = summaryOf(answer, evaluation);
    progress.style.width = `${Math.min(0.94, evaluation.span / WINDOW_MS) * 100}%`;
    const elapsed = Date.now() - startedAt;
    if (Number.isFinite(evaluation.wanted) && elapsed >= RESULT_AFTER_MS && (evaluation.stable || evaluation.span >= UNSTEADY_SPAN_MS))
      return evaluation;
    setStatus(evaluation.span >= MIN_SPAN_MS ? "Measuring longer" : "Listening");
    if (!nudged && elapsed > PLAY_NUDGE_AFTER_MS && evaluation.error === "Reference not playing") {
      nudged = true;
      callNative("playExternalPlayback");
    }
    await wait(AUTO_POLL_MS);
  }
  return null;
}

async function applyResult(activeRun, result) {
  progress.style.width = "100%";
  setStatus("Setting level");
  const bTrim = gainSide.available ? gainDb(gainStateB) : 0;
  if (gainSide.target === "b") {
    const target = gainDb(gainStateA) - result.wanted;
    const { start, end } = gainRange(gainStateB);
    await rampGainTo(target, activeRun, gainStateB);
    if (activeRun.cancelled) return;
    if (target < start || target > end) return endAutoMatch("Gain limit reached");
    return endAutoMatch(result.stable ? "Matched" : APPROXIMATE, result.stable);
  }
  const target = result.wanted + bTrim;
  const { start, end } = gainRange(gainStateA);
  const reached = await rampGainTo(target, activeRun, gainStateA);
  if (activeRun.cancelled) return;
  const answer = await callNative("applyGainMatch", reached);
  if (!answer || answer.ok !== true) return endAutoMatch(typeof answer?.reason === "string" && answer.reason ? answer.reason : "Could not apply");
  if (target < start || target > end || answer.clipped) return endAutoMatch("Gain limit reached");
  return endAutoMatch(result.stable ? "Matched" : APPROXIMATE, result.stable);
}

export async function runAutoMatch() {
  clearOutcome();
  const activeRun = { cancelled: false, expectB: false, lastDiagnostic: "", lastSummary: "" };
  run = activeRun;
  const startedAt = Date.now();
  mainView.classList.add("auto-matching");
  mainView.classList.toggle("auto-match-b", gainSide.target === "b");
  button.classList.add("matching");
  byId("daw-name").classList.add("auto-dimmed");
  emptyProgress();
  setStatus("Listening");
  try {
    if (!(await aIsLive(activeRun))) {
      if (!activeRun.cancelled) endAutoMatch("Press play in your DAW");
      return;
    }
    const wasB = pageState.bSelected;
    const historyStart = wasB ? pageState.autoMatchHistorySince : startedAt + B_LEAD_MS;
    if (!wasB) setAbSelected(true);
    activeRun.expectB = true;
    mainView.classList.add("auto-reading-b");
    placeDimming();
    const result = await measure(activeRun, startedAt, historyStart);
    if (activeRun.cancelled) return;
    activeRun.expectB = false;
    setAbSelected(false);
    if (!result) return endAutoMatch(activeRun.lastDiagnostic);
    await applyResult(activeRun, result);
  } catch {
    if (run === activeRun) endAutoMatch("Failed");
  }
}

function installCancelRules() {
  const keepsRun = "#gain-auto-btn, #now-playing, .timeline-loop-actions";
  document.addEventListener(
    "pointerdown",
    (event) => {
      if (!run) return;
      const target = event.target instanceof Element ? event.target : null;
      if (target && target.closest(keepsRun)) return;
      if (target && target.classList.contains("reference-controls-background")) return;
      endAutoMatch("Cancelled");
    },
    true,
  );
  onGainAction.add(() => run && endAutoMatch("Cancelled"));
  onAbChange.add((bSelected) => {
    if (run?.expectB && !bSelected) endAutoMatch("Cancelled");
  });
}

export function installAutoMatch() {
  button.addEventListener("click", () => {
    if (run) endAutoMatch("Cancelled");
    else runAutoMatch();
  });
  byId("gain-field-input").addEventListener("focus", () => {
    if (run) return;
    clearOutcome();
    setStatus("Auto-Match");
    emptyProgress();
  });
  installCancelRules();
  new ResizeObserver(placeDimming).observe(button);
  window.addEventListener("resize", placeDimming);
}
