// Which panels were open, kept in the plug-in's state so that a reopened
// editor (or project) shows them again.
import { callNative } from "./bridge.js";

const FLAGS = ["previewOpen", "loudness", "stereo", "spectrumA", "spectrumB", "search"];

// Each panel part registers how to read and reopen its panel.
export const uiPanels = {};

const ui = { restoring: false };

function tourPresenting() {
  return document.getElementById("stage").classList.contains("tutorial-presenting");
}

export function saveUiState(extra = {}) {
  if (ui.restoring || tourPresenting()) return;
  const state = {};
  for (const flag of FLAGS) state[flag] = Boolean(uiPanels[flag]?.isOpen());
  callNative("setUiState", JSON.stringify({ ...state, ...extra }));
}

export async function restoreUiState() {
  const text = await callNative("getUiState");
  let stored;
  try {
    stored = typeof text === "string" && text.trim() !== "" ? JSON.parse(text) : {};
  } catch {
    return;
  }
  if (!stored || typeof stored !== "object") return;
  // The search window read back before this says best whether the panel and the sheet were open.
  const searchWindow = uiPanels.search?.restoredWindowMenu() ?? null;
  const searchWasOpen = searchWindow ? searchWindow.open === true : Boolean(stored.search);
  ui.restoring = true;
  try {
    if (stored.spectrumA) uiPanels.spectrumA?.open();
    if (stored.spectrumB) uiPanels.spectrumB?.open();
    else if (searchWasOpen) uiPanels.search?.open();
    if (stored.loudness) uiPanels.loudness?.open();
    else if (stored.stereo) uiPanels.stereo?.open();
    if (stored.resumeSettings || searchWindow?.settingsOpen === true) uiPanels.settings?.open(Boolean(stored.resumeScaleMenu));
  } finally {
    ui.restoring = false;
  }
  // The one-shot reopening of the settings sheet is spent.
  if (stored.resumeSettings) saveUiState({ resumeSettings: false, resumeScaleMenu: false });
}
