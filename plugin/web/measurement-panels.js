// The loudness centre and the header's analysis chips: opening, closing and
// the rules that close a measurement panel.
import { followOpenPanel } from "./analysis-transport.js";
import { callNative } from "./bridge.js";
import { writeAttribute, writeStyle, writeText } from "./dom.js";
import { alignHeaderJoin, animateHeaderMenu, beginHeaderMenuSwitch, finishHeaderMenuSwitch } from "./header-menu.js";
import { LOUDNESS_FLOOR_LUFS } from "./native-facts.js";
import { hookList } from "./page-state.js";
import { onStageFitted } from "./stage.js";

const LOUDNESS_POLL_MS = 100;

const byId = (id) => document.getElementById(id);
const loudnessPanel = byId("loudness-centre");
const loudnessChip = byId("header-loudness-btn");
const dockButton = byId("loudness-toggle");
const workspaceParts = () => [byId("gain-section"), document.querySelector(".gain-inline"), byId("now-playing")];

// Fired after a measurement panel opened or closed (the interface state is saved).
export const onPanelChange = hookList();

const loudness = { open: false, pollInFlight: false, commandInFlight: false };

function measurementPanels() {
  return [...document.querySelectorAll(".measurement-panel")];
}

export function anyMeasurementOpen() {
  return measurementPanels().some((panel) => panel.classList.contains("active"));
}

function syncWorkspaceInertness() {
  const covered = anyMeasurementOpen();
  for (const part of workspaceParts()) if (part) part.inert = covered;
}

// The open measurement panel: the loudness centre, the stereo panel, or the
// tonal panel of the side being analysed; with its header chip.
function openAnalysisEntry() {
  const tonalPanel = [byId("spectrum-view-a"), byId("spectrum-view-b")].find((panel) => panel?.classList.contains("active"));
  const entries = [[loudnessPanel, loudnessChip], [byId("stereo-centre"), byId("header-stereo-btn")], [tonalPanel, byId("header-tonal-btn")]];
  return entries.find(([panel]) => panel?.classList.contains("active")) ?? [null, null];
}

// After every change of a measurement panel: its chip is joined to it and the
// transport follows it.
export function syncAnalysisEntry() {
  const [panel, chip] = openAnalysisEntry();
  if (panel) alignHeaderJoin(panel, chip);
  else for (const analysisChip of document.querySelectorAll("#header-stereo-btn, #header-loudness-btn, #header-tonal-btn")) analysisChip.setAttribute("aria-expanded", "false");
  followOpenPanel(panel);
}

function showPanel(panel, open) {
  panel.classList.toggle("active", open);
  panel.setAttribute("aria-hidden", String(!open));
  panel.inert = !open;
}

// Other header panels (search, stereo, tonal) register their closing here, so
// that opening the loudness centre closes them.
export const panelClosers = [];

export function setLoudnessOpen(open) {
  if (open === loudness.open) return;
  const switching = open && beginHeaderMenuSwitch(loudnessPanel);
  if (open) {
    for (const close of panelClosers) close();
  }
  loudness.open = open;
  showPanel(loudnessPanel, open);
  dockButton.classList.toggle("active", open);
  dockButton.setAttribute("aria-expanded", String(open));
  syncWorkspaceInertness();
  if (open) alignHeaderJoin(loudnessPanel, loudnessChip);
  animateHeaderMenu(loudnessPanel, open);
  syncAnalysisEntry();
  onPanelChange();
  if (switching) finishHeaderMenuSwitch(loudnessPanel);
  if (open) pollLoudness();
}

export function closeMeasurementPanels() {
  setLoudnessOpen(false);
  for (const close of panelClosers) close();
}

// ---- painting ----

const readingOf = (side, name) => loudnessPanel.querySelector(`.loudness-side[data-side="${side}"] [data-reading="${name}"]`);
const meterOf = (side, name) => loudnessPanel.querySelector(`.loudness-side[data-side="${side}"] [data-meter="${name}"]`);

export function formatMeasuringTime(seconds) {
  const whole = Math.max(0, Math.floor(Number(seconds) || 0));
  return `${String(Math.floor(whole / 60)).padStart(2, "0")}:${String(whole % 60).padStart(2, "0")}`;
}

const loudnessText = (value) => (typeof value === "number" && Number.isFinite(value) && value > LOUDNESS_FLOOR_LUFS ? value.toFixed(1) : "\u2014");

function paintMeter(meter, value, top, unit) {
  const v = typeof value === "number" && Number.isFinite(value) ? value : -100;
  const fraction = Math.min(1, Math.max(0, (v + 60) / (top + 60)));
  writeStyle(meter.querySelector("i"), "width", `${fraction * 100}%`);
  writeAttribute(meter, "aria-valuenow", String(Math.min(top, Math.max(-60, v))));
  writeAttribute(meter, "aria-valuetext", v <= LOUDNESS_FLOOR_LUFS ? "No current signal" : `${v.toFixed(1)} ${unit}`);
  return v;
}

function paintSide(side, answer) {
  const values = answer[side] && typeof answer[side] === "object" ? answer[side] : {};
  const running = values.running ?? answer.running ?? true;
  const sideName = side.toUpperCase();
  const run = byId(`loudness-run-${side}`);
  run.classList.toggle("paused", !running);
  labelButton(run, `${running ? "Pause" : "Resume"} ${sideName} measurement`);
  writeText(readingOf(side, "seconds"), formatMeasuringTime(values.seconds));
  writeText(readingOf(side, "range"), values.rangeReady && Number.isFinite(values.range) ? values.range.toFixed(1) : "\u2026");
  for (const name of ["integrated", "shortTerm", "momentary", "peakMax"]) writeText(readingOf(side, name), loudnessText(values[name]));
  readingOf(side, "peakMax").classList.toggle("peak-over", values.peakMax > 0);
  paintMeter(meterOf(side, "momentary"), values.momentary, 0, "LUFS");
  const peak = paintMeter(meterOf(side, "truePeak"), values.truePeak, 3, "dBTP");
  meterOf(side, "truePeak").classList.toggle("hot", peak > 0);
}

export function paintLoudness(answer) {
  if (!answer || typeof answer !== "object" || !answer.a || typeof answer.a !== "object") return;
  paintSide("a", answer);
  paintSide("b", answer);
}

// ---- poll and commands: one request at a time; a poll answer that lands
// while a command runs is stale and not painted ----

let commandSerial = 0;
function pollLoudness() {
  if (!loudness.open || loudness.pollInFlight || loudness.commandInFlight) return;
  loudness.pollInFlight = true;
  const serial = commandSerial;
  callNative("loudnessCentre").then((answer) => {
    loudness.pollInFlight = false;
    if (serial === commandSerial && !loudness.commandInFlight) paintLoudness(answer);
  });
}

function sendLoudnessCommand(...args) {
  if (loudness.commandInFlight) return;
  loudness.commandInFlight = true;
  commandSerial += 1;
  callNative("loudnessCentre", ...args).then((answer) => {
    loudness.commandInFlight = false;
    paintLoudness(answer);
  });
}

function labelButton(button, label) {
  writeAttribute(button, "title", label);
  writeAttribute(button, "aria-label", label);
}

// Both sides of the loudness centre come from one template.
function buildLoudnessSides() {
  const template = byId("loudness-side-template");
  for (const side of ["a", "b"]) {
    const part = template.content.firstElementChild.cloneNode(true);
    const name = side.toUpperCase();
    part.dataset.side = side;
    const letter = part.querySelector(".panel-letter");
    letter.classList.add(`side-${side}`);
    letter.textContent = name;
    if (side === "b") letter.after(Object.assign(document.createElement("span"), { className: "loudness-approx", textContent: "(Approximate)" }));
    const run = part.querySelector(".loudness-run");
    run.id = `loudness-run-${side}`;
    labelButton(run, `Pause ${name} measurement`);
    const reset = part.querySelector(".loudness-reset");
    reset.id = `loudness-reset-${side}`;
    labelButton(reset, `Reset ${name} measurements`);
    template.before(part);
  }
  template.remove();
}

function installLoudnessPanel() {
  buildLoudnessSides();
  for (const side of ["a", "b"]) {
    byId(`loudness-run-${side}`).addEventListener("click", (event) => {
      sendLoudnessCommand("running", event.currentTarget.classList.contains("paused"), side);
    });
    byId(`loudness-reset-${side}`).addEventListener("click", () => sendLoudnessCommand("reset", undefined, side));
  }
  setInterval(pollLoudness, LOUDNESS_POLL_MS);
}

// ---- closing rules ----

function installClosingRules() {
  const keepsPanels = ".measurement-panel, #service-search-nav, #ab-toggle, #resize-grip";
  document.addEventListener("pointerdown", (event) => {
    if (!anyMeasurementOpen()) return;
    if (event.target instanceof Element && event.target.closest(keepsPanels)) return;
    closeMeasurementPanels();
  });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && anyMeasurementOpen()) closeMeasurementPanels();
  });
}

export function installMeasurementPanels() {
  installLoudnessPanel();
  installClosingRules();
  loudnessChip.addEventListener("click", () => setLoudnessOpen(!loudness.open));
  dockButton.addEventListener("click", () => setLoudnessOpen(!loudness.open));
  onStageFitted(() => {
    if (loudness.open) alignHeaderJoin(loudnessPanel, loudnessChip);
  });
}

export function loudnessOpen() {
  return loudness.open;
}
