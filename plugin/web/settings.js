// The settings sheet under the header: the search services and pass-through
// pages, the pass-through status polls, the update chip and the support
// address copy button.
import { callNative, hasNative } from "./bridge.js";
import { htmlElement, svg, writeProperty, writeText } from "./dom.js";
import { setGainTargetAvailable } from "./gain.js";
import { setLoudnessOpen } from "./measurement-panels.js";
import { hookList, pageState } from "./page-state.js";
import { buildSearchServicesPage } from "./search-services.js";
import { persistSearchWindowState } from "./search-window.js";
import { setStereoOpen } from "./stereo.js";
import { setSpectrumOpen } from "./tonal.js";
import { uiPanels } from "./ui-state.js";

const STATUS_POLL_MS = 2000;
const OPEN_PAGE_POLL_MS = 1000;
const COPIED_MS = 1400;
const SUPPORT_ADDRESS = "support@quorvale.example";
const VERSION = "v2.2.1";

const ui = {};
let copiedTimer = 0;

// Runs when the user asks to see the guided tour again.
export const onReplayTutorial = hookList();

export function describePassThrough(status) {
  if (!status) return "";
  if (!status.platform) return "Not available on this computer.";
  if (!status.enabled) return "Off. Your reference plays from the computer, beside the DAW.";
  if (!status.helperSeen) return "On. Connecting to the audio helper…";
  if (!status.supported) return status.system === "linux"
    ? "Needs a sound server that mixes in floating point, such as PipeWire. Your reference plays as before."
    : "Needs Windows 10 version 2004 or later. Your reference plays as before.";
  if (status.playing) return "On. The reference is playing through your DAW.";
  if (status.sourceKnown === false) return "On. Unknown source: play your reference so Duo Flect can see which app it is in.";
  if (status.sourceFound === false) return "On. Waiting for the app playing your reference. Press play in it.";
  return "On. Select B to hear the reference through your DAW.";
}

function checkRow(id, text, extraClass) {
  const box = htmlElement("input", { id, type: "checkbox" });
  const label = htmlElement("label", { class: extraClass || false }, box, htmlElement("span", { class: "settings-check-box", "aria-hidden": "true" }), htmlElement("span", { text }));
  return { box, label };
}

// The sheet shows its categories beside the page, so a page's way back stays hidden.
function backButton() {
  return htmlElement("button", { type: "button", class: "settings-back", "aria-label": "Back to settings", hidden: true, text: "\u2039 Back" });
}

function buildSheet() {
  const sheet = document.getElementById("settings-menu");
  ui.sheet = sheet;
  ui.button = document.getElementById("settings-pick");
  const category = (page, title, text) => htmlElement("button", {
    type: "button", class: "settings-category", "data-settings-page": page,
    "aria-controls": `settings-${page}`, "aria-expanded": "false", title, text,
  });
  ui.categories = {
    services: category("services", "Search services", "Search services"),
    passthrough: category("passthrough", "Play the reference through your DAW", "Pass-through"),
  };
  ui.replay = htmlElement("button", { id: "replay-tutorial", type: "button", class: "settings-category", title: "Show the tour again", text: "Replay tutorial" });
  const enable = checkRow("pass-through-toggle", "Play B through my DAW");
  const keep = checkRow("pass-through-keep-toggle", "Keep B playing on A", "pass-through-keep");
  ui.enable = enable.box;
  ui.keep = keep.box;
  ui.keepLabel = keep.label;
  ui.status = htmlElement("div", { id: "pass-through-status", role: "status", "aria-live": "polite", text: "Your reference plays from the computer, beside the DAW." });
  ui.pages = {
    services: htmlElement("section", { id: "settings-services", "aria-label": "Search Services", class: "settings-page" }, backButton(), buildSearchServicesPage()),
  };
  ui.pages.passthrough = htmlElement("section", { id: "settings-passthrough", "aria-label": "Pass-through", class: "settings-page" }, backButton(),
    htmlElement("fieldset", { class: "search-service-settings pass-through-settings" },
      htmlElement("legend", { text: "Pass-through" }), enable.label, ui.status, keep.label,
      htmlElement("div", { class: "pass-through-keep-hint", text: "A mutes the reference instead of pausing it, so its readings stay live." })));
  ui.link = htmlElement("a", { id: "support-address", href: `mailto:${SUPPORT_ADDRESS}`, text: SUPPORT_ADDRESS });
  ui.copy = htmlElement("button", { id: "support-copy-btn", type: "button", class: "settings-copy-btn", "aria-label": "Copy email address", title: "Copy email address", tabindex: "-1" },
    svg("svg", { class: "icon-copy", viewBox: "0 0 12 12", fill: "none", stroke: "currentColor", "stroke-width": "1.2", "aria-hidden": "true" },
      svg("rect", { x: "4", y: "4", width: "6.5", height: "6.5", rx: "1" }), svg("path", { d: "M8 4V2.5a1 1 0 0 0-1-1H2.5a1 1 0 0 0-1 1V7a1 1 0 0 0 1 1H4" })),
    svg("svg", { class: "icon-done", viewBox: "0 0 12 12", fill: "none", stroke: "currentColor", "stroke-width": "1.5", "stroke-linecap": "round", "aria-hidden": "true" },
      svg("path", { d: "m2.5 6.3 2.3 2.3 4.7-5" })));
  sheet.replaceChildren(
    htmlElement("div", { id: "settings-body" },
      htmlElement("nav", { id: "settings-home", "aria-label": "Settings" }, ui.categories.services, ui.categories.passthrough, ui.replay),
      ui.pages.services, ui.pages.passthrough),
    htmlElement("div", { id: "settings-support" },
      htmlElement("div", { id: "settings-support-line" }, ui.link, ui.copy),
      htmlElement("span", { id: "settings-version", text: VERSION })),
  );
  sheet.classList.add("has-pass-through");
  for (const page of Object.values(ui.pages)) {
    page.hidden = true;
    page.inert = true;
    page.setAttribute("aria-hidden", "true");
  }
  ui.button.append(svg("svg", { class: "settings-x", viewBox: "0 0 17 17", fill: "none", stroke: "currentColor", "stroke-width": "1.9", "stroke-linecap": "round", "aria-hidden": "true" },
    svg("path", { d: "M4 4l9 9M13 4l-9 9" })));
}

export function settingsOpen() {
  return ui.sheet.classList.contains("open");
}

export function showSettingsPage(page, focus = false) {
  const shown = page === "passthrough" ? "passthrough" : "services";
  ui.sheet.dataset.page = shown;
  for (const [name, section] of Object.entries(ui.pages)) {
    for (const animation of section.getAnimations()) animation.cancel();
    section.hidden = name !== shown;
    section.inert = name !== shown;
    section.setAttribute("aria-hidden", String(name !== shown));
    ui.categories[name].setAttribute("aria-expanded", String(name === shown));
  }
  if (focus) ui.categories[shown].focus({ preventScroll: true });
  if (shown === "passthrough") refreshPassThrough();
}

export function openSettings() {
  showSettingsPage("home");
  setLoudnessOpen(false);
  setStereoOpen(false);
  setSpectrumOpen("a", false);
  setSpectrumOpen("b", false);
  ui.sheet.classList.add("open");
  persistSearchWindowState();
  paintSheetOpen(true);
}

export function closeSettings() {
  ui.sheet.classList.remove("open");
  persistSearchWindowState();
  paintSheetOpen(false);
}

function paintSheetOpen(open) {
  document.querySelector(".wordmark-byline").classList.toggle("visible", open);
  document.getElementById("panel-stack").classList.toggle("blurred", open);
  ui.button.dataset.mode = open ? "x" : "spanner";
}

// The platform has no pass-through, or the audio helper answers that it cannot capture here.
function cannotRun(status) {
  return Boolean(status) && (!status.platform || (status.enabled && status.helperSeen && !status.supported));
}

function applyPassThroughState(status) {
  pageState.passThroughBlocked = cannotRun(status) ? describePassThrough(status) : "";
  const on = Boolean(status && status.enabled && status.platform) && !cannotRun(status);
  setGainTargetAvailable(on);
  pageState.keepPlayingLive = on && Boolean(status.keepPlayingLive);
  ui.keep.checked = Boolean(status && status.keepPlaying);
  writeProperty(ui.keep, "disabled", !on);
  ui.keepLabel.classList.toggle("disabled", !on);
}

// The box shows the stored choice even where it cannot run, so that it can always be undone.
function showEnabled(status) {
  ui.enable.checked = Boolean(status && status.enabled);
}

function enableBoxLocked(status) {
  return !status || !status.platform;
}

async function askPassThrough(...args) {
  try {
    const status = await callNative("passThrough", ...args);
    return status && typeof status === "object" ? status : null;
  } catch {
    return null;
  }
}

export async function refreshPassThrough() {
  const status = await askPassThrough();
  if (!(status && document.activeElement === ui.enable)) showEnabled(status);
  writeProperty(ui.enable, "disabled", enableBoxLocked(status));
  writeText(ui.status, describePassThrough(status));
  applyPassThroughState(status);
  return status;
}

async function onEnableChanged() {
  const status = await askPassThrough("set", ui.enable.checked);
  showEnabled(status);
  ui.enable.disabled = enableBoxLocked(status);
  ui.status.textContent = describePassThrough(status);
  applyPassThroughState(status);
  ui.enable.blur();
}

async function onKeepChanged() {
  applyPassThroughState(await askPassThrough("keep", ui.keep.checked));
  ui.keep.blur();
}

async function checkForUpdate() {
  const chip = document.getElementById("update-btn");
  chip.replaceChildren(htmlElement("span", { text: "Update" }));
  chip.addEventListener("click", () => callNative("openUpdatePage"));
  try {
    const answer = await callNative("checkForUpdate");
    const available = Boolean(answer && answer.available === true);
    chip.classList.toggle("is-available", available);
    chip.hidden = !available;
  } catch {
    // No update chip without an answer.
  }
}

function copyWithTextArea(text) {
  const area = htmlElement("textarea", { class: "copy-scratch", readonly: true });
  area.value = text;
  document.body.append(area);
  area.select();
  let copied = false;
  try {
    copied = document.execCommand("copy");
  } catch {
    copied = false;
  }
  area.remove();
  return copied;
}

async function copyText(text) {
  if (hasNative("copyToClipboard")) {
    try {
      if ((await callNative("copyToClipboard", text)) === true) return true;
    } catch {
      // Falls through to the web view's own clipboard.
    }
  }
  try {
    if (navigator.clipboard) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // Falls through to the text-area copy.
  }
  return copyWithTextArea(text);
}

async function onCopy(event) {
  event.preventDefault();
  event.stopPropagation();
  if (!(await copyText(ui.link.textContent.trim()))) return;
  ui.copy.classList.add("copied");
  ui.copy.title = "Copied";
  clearTimeout(copiedTimer);
  copiedTimer = setTimeout(() => {
    ui.copy.classList.remove("copied");
    ui.copy.title = "Copy email address";
  }, COPIED_MS);
}

export function installSettings() {
  buildSheet();
  ui.button.addEventListener("click", () => (settingsOpen() ? closeSettings() : openSettings()));
  for (const [page, button] of Object.entries(ui.categories)) button.addEventListener("click", () => showSettingsPage(page, true));
  ui.replay.addEventListener("click", () => onReplayTutorial());
  ui.enable.addEventListener("change", onEnableChanged);
  ui.keep.addEventListener("change", onKeepChanged);
  ui.copy.addEventListener("click", onCopy);
  refreshPassThrough();
  setInterval(() => {
    if (!document.hidden) refreshPassThrough();
  }, STATUS_POLL_MS);
  setInterval(() => {
    if (!document.hidden && settingsOpen() && ui.sheet.dataset.page === "passthrough") refreshPassThrough();
  }, OPEN_PAGE_POLL_MS);
  checkForUpdate();
  uiPanels.settings = { isOpen: settingsOpen, open: openSettings };
}
