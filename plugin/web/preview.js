// The codec preview column in the gain row: the ear chip, the preset picker
// and its list, the error line, the 250 ms status poll and the change queue.
import { callNative } from "./bridge.js";
import { htmlElement, svg, writeAttribute, writeProperty, writeText } from "./dom.js";
import { invalidateAutoMatchHistory } from "./page-state.js";
import { saveUiState, uiPanels } from "./ui-state.js";

const POLL_MS = 250;
const SCROLLBAR_LINGER_MS = 800;
const DEFAULT_PRESET = 6;
const PRESET_GROUPS = [
  ["Balanced · AAC", ["Balanced - Low", "Balanced - Standard", "Balanced - High", "Balanced - Very High"]],
  ["Compact · Opus", ["Compact - Low", "Compact - Standard", "Compact - High"]],
  ["Classic · Vorbis", ["Classic - Standard", "Classic - High", "Classic - Very High"]],
  ["Original", ["Original - Lossless"]],
];
const TEXT = {
  unsupported: "Requires 44.1, 48, 88.2 or 96 kHz",
  codecFailed: "Codec unavailable — original audio",
  thrown: "Reload the updated test plugin",
  detail: "Local codec approximation; actual service encoding can vary.",
};

const preview = {
  state: null,
  polling: null,
  pending: 0,
  revision: 0,
  changes: Promise.resolve(),
  tourPutAside: null,
  tourRequest: 0,
};

const ui = {};

function buildColumn() {
  const column = document.getElementById("streaming-preview");
  column.className = "preview-inline";
  column.hidden = true;
  column.inert = true;
  ui.column = column;
  ui.row = column.closest(".gain-inline");
  ui.chip = document.getElementById("preview-menu-btn");
  ui.picker = htmlElement("button", {
    id: "preview-preset", type: "button", class: "preview-preset",
    "aria-label": "Streaming platform quality preset", "aria-haspopup": "listbox",
    "aria-expanded": "false", "aria-controls": "preview-preset-menu",
  }, htmlElement("span", { class: "preview-preset-text", text: "Compact - High" }),
  svg("svg", { class: "preview-chevron", viewBox: "0 0 8 8", fill: "none", stroke: "#9d9da7", "stroke-width": "1.2", "aria-hidden": "true" },
    svg("path", { d: "M1.5 3 4 5.5 6.5 3" })));
  ui.error = htmlElement("div", { id: "preview-error", class: "preview-error", role: "status", hidden: true });
  ui.list = htmlElement("div", {
    id: "preview-preset-menu", class: "preview-preset-menu", role: "listbox",
    "aria-label": "Streaming platform quality presets", hidden: true,
  });
  ui.list.inert = true;
  let index = 0;
  for (const [heading, names] of PRESET_GROUPS) {
    ui.list.append(htmlElement("div", { class: "preview-preset-group", role: "presentation", text: heading }));
    for (const name of names)
      ui.list.append(htmlElement("button", { type: "button", role: "option", "data-preset": index++, "aria-selected": "false", tabindex: "-1", text: name }));
  }
  column.replaceChildren(
    htmlElement("div", { class: "preview-simple-heading", text: "Streaming preview" }),
    ui.picker, ui.error, ui.list,
  );
  ui.chip.setAttribute("role", "switch");
  ui.chip.setAttribute("aria-controls", "streaming-preview");
  ui.chip.setAttribute("aria-expanded", "false");
  ui.chip.replaceChildren(
    svg("svg", { class: "preview-ear", viewBox: "0 0 16 16", fill: "none", stroke: "currentColor", "stroke-width": "1.8", "stroke-linecap": "round", "stroke-linejoin": "round", "aria-hidden": "true" },
      svg("path", { d: "M4.5 6a3.5 3.5 0 1 1 7 0c0 2-1.8 2.6-2.3 4.2-.4 1.4-1.1 2.8-2.7 2.8a2 2 0 0 1-2-1.6" }),
      svg("path", { d: "M7 6.3a1 1 0 1 1 1.8.6" })),
  );
}

function options() {
  return [...ui.list.querySelectorAll('[role="option"]')];
}

function listOpen() {
  return !ui.list.hidden;
}

function previewMenuOpen() {
  return !ui.column.hidden;
}

function messageFor(status) {
  if (!status.supported) return TEXT.unsupported;
  // The plug-in reports the codec's failure as a non-zero code.
  if (status.enabled && status.error) return TEXT.codecFailed;
  return "";
}

function showError(message) {
  writeText(ui.error, message);
  writeProperty(ui.error, "hidden", !message);
}

// Runs on every status poll: only what changed is written.
function paint(status) {
  if (!status || typeof status.enabled !== "boolean") return;
  preview.state = status;
  const active = status.enabled && Boolean(status.supported);
  writeProperty(ui.chip, "disabled", !status.supported);
  writeProperty(ui.picker, "disabled", !status.supported);
  writeAttribute(ui.chip, "aria-checked", String(active));
  ui.column.classList.toggle("preview-active", active);
  ui.chip.classList.toggle("preview-active", active);
  if (previewMenuOpen() !== active) setPreviewMenu(active);
  writeAttribute(ui.chip, "aria-label", "Streaming preview");
  const selected = Number.isInteger(status.preset) ? status.preset : DEFAULT_PRESET;
  let chosen = null;
  for (const option of options()) {
    const isSelected = Number(option.dataset.preset) === selected;
    writeAttribute(option, "aria-selected", String(isSelected));
    if (isSelected) chosen = option;
  }
  writeText(ui.picker.firstChild, chosen ? chosen.textContent : "Choose preset");
  writeProperty(ui.picker, "title", typeof status.presetDetail === "string" && status.presetDetail ? status.presetDetail : TEXT.detail);
  const message = messageFor(status);
  showError(message);
  writeProperty(ui.chip, "title", message || (status.enabled ? "Turn off streaming preview" : "Turn on streaming preview"));
}

export function setPreviewMenu(open) {
  const changed = previewMenuOpen() !== open;
  ui.column.hidden = !open;
  ui.column.inert = !open;
  ui.chip.setAttribute("aria-expanded", String(open));
  ui.row.classList.toggle("preview-expanded", open);
  if (!open) closeList();
  if (changed) saveUiState();
}

function change(control, value) {
  const revision = ++preview.revision;
  ++preview.pending;
  invalidateAutoMatchHistory();
  const key = control === "previewEnabled" ? "enabled" : "preset";
  paint({ enabled: false, supported: true, ...preview.state, [key]: value });
  const send = async () => {
    try {
      const answer = await callNative("setPreviewControl", control, value);
      if (preview.revision !== revision) return;
      if (answer && typeof answer.enabled === "boolean") paint(answer);
      else if (answer && typeof answer.message === "string") showError(answer.message);
    } catch {
      if (preview.revision === revision) showError(TEXT.thrown);
    } finally {
      --preview.pending;
    }
  };
  preview.changes = preview.changes.then(send);
  return preview.changes;
}

// One status request at a time; a caller that needs the status waits for the
// request already under way instead of going without.
function poll() {
  if (preview.pending > 0) return Promise.resolve();
  if (!preview.polling) preview.polling = askStatus().finally(() => {
    preview.polling = null;
  });
  return preview.polling;
}

async function askStatus() {
  const revision = preview.revision;
  try {
    const status = await callNative("getPreviewState");
    if (preview.revision === revision && preview.pending === 0) paint(status);
  } catch {
    // The page may be rebuilding; the next poll tries again.
  }
}

function openList(fromKeyboard) {
  ui.list.hidden = false;
  ui.list.inert = false;
  ui.picker.setAttribute("aria-expanded", "true");
  const target = ui.list.querySelector('[aria-selected="true"]') || options()[0];
  target.scrollIntoView({ block: "nearest" });
  if (fromKeyboard) target.focus();
}

function closeList() {
  ui.list.hidden = true;
  ui.list.inert = true;
  ui.picker.setAttribute("aria-expanded", "false");
}

function moveFocus(step) {
  const all = options();
  const at = all.indexOf(document.activeElement);
  const from = at < 0 ? all.indexOf(ui.list.querySelector('[aria-selected="true"]')) : at;
  all[(from + step + all.length) % all.length].focus();
}

function onColumnKey(event) {
  if (event.key === " " || event.key === "Enter") {
    event.stopPropagation();
    return;
  }
  if (event.key === "Escape") {
    closeList();
    ui.picker.focus();
  } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
    if (!listOpen()) openList(true);
    else moveFocus(event.key === "ArrowDown" ? 1 : -1);
  } else {
    return;
  }
  event.preventDefault();
  event.stopPropagation();
}

function installListScrollbar() {
  let timer = 0;
  ui.list.addEventListener("scroll", () => {
    ui.list.classList.add("sx-scrolling");
    clearTimeout(timer);
    timer = setTimeout(() => ui.list.classList.remove("sx-scrolling"), SCROLLBAR_LINGER_MS);
  }, { passive: true });
}

// The guided tour's preview step: turns the preview on for the step and puts
// back exactly what the user had afterwards.
export async function setTutorialCodecPreview(active) {
  const request = ++preview.tourRequest;
  if (!active) {
    if (preview.tourPutAside === null) return;
    const value = preview.tourPutAside;
    preview.tourPutAside = null;
    await change("previewEnabled", value);
    return;
  }
  if (!preview.state) await poll();
  if (request !== preview.tourRequest || !preview.state || !preview.state.supported) return;
  if (preview.tourPutAside === null) preview.tourPutAside = preview.state.enabled;
  if (!preview.state.enabled) await change("previewEnabled", true);
}

export function installPreviewPanel() {
  buildColumn();
  ui.chip.addEventListener("click", () => change("previewEnabled", !preview.state?.enabled));
  ui.picker.addEventListener("click", (event) => {
    if (listOpen()) closeList();
    else openList(event.detail === 0);
  });
  ui.list.addEventListener("click", (event) => {
    const option = event.target instanceof Element ? event.target.closest('[role="option"]') : null;
    if (!option) return;
    closeList();
    change("previewPreset", Number(option.dataset.preset));
    ui.picker.focus();
  });
  document.addEventListener("pointerdown", (event) => {
    if (listOpen() && !(event.target instanceof Node && ui.column.contains(event.target))) closeList();
  }, true);
  ui.column.addEventListener("keydown", onColumnKey);
  installListScrollbar();
  uiPanels.previewOpen = { isOpen: previewMenuOpen, open: () => {} };
  poll();
  setInterval(poll, POLL_MS);
}
