// The real panels the guided tour opens while a step explains them. While a
// presentation runs nothing stores the interface state or the search window,
// and the tour puts back the search mode and the preview it found.
import { closeMeasurementPanels, setLoudnessOpen } from "./measurement-panels.js";
import { setPreviewMenu, setTutorialCodecPreview } from "./preview.js";
import { closeSettings } from "./settings.js";
import { setSpectrumOpen } from "./tonal.js";

const CYCLE_MS = 1000;
const SEARCH_SERVICES = ["spotify", "apple", "youtube", "tidal"];
const VISIBLE_CLASS = "tutorial-panel-visible";

export const tutorialPanels = { mode: null, presenting: false, rememberedSearchMode: null, cycleTimer: 0 };

// The search panel's module registers how the tour shows it:
//   mode() -> "saved" or a service key; lastService() -> the last search service;
//   show(mode, { motion }) shows that mode's cached query and view without searching;
//   open(mode) opens the panel in that mode (saved songs without clearing the notice);
//   close() closes it.
export const tourSearchPanel = { hooks: null };

function searchHooks() {
  return tourSearchPanel.hooks;
}

function closeEveryPanel() {
  for (const panel of document.querySelectorAll(`.${VISIBLE_CLASS}`)) panel.classList.remove(VISIBLE_CLASS);
  searchHooks()?.close();
  closeMeasurementPanels();
}

function presentSearch(mode) {
  const search = searchHooks();
  if (!search) return;
  const shown = mode === "saved" ? "saved" : search.lastService();
  search.show(shown, { motion: false });
  search.open(shown);
  document.getElementById("search-panel").classList.add(VISIBLE_CLASS);
  if (mode !== "search-cycle") return;
  let at = Math.max(0, SEARCH_SERVICES.indexOf(shown));
  tutorialPanels.cycleTimer = setInterval(() => {
    if (document.hidden || tutorialPanels.mode !== "search-cycle") return;
    at = (at + 1) % SEARCH_SERVICES.length;
    search.show(SEARCH_SERVICES[at], { motion: true });
  }, CYCLE_MS);
}

// mode: a panel mode, "none" for a step without a panel, or null once the
// tour has ended.
export function presentTutorialPanel(mode) {
  if (mode === tutorialPanels.mode) return;
  if (!tutorialPanels.presenting) {
    tutorialPanels.rememberedSearchMode = searchHooks()?.mode() ?? null;
    tutorialPanels.presenting = true;
    closeSettings();
  }
  clearInterval(tutorialPanels.cycleTimer);
  tutorialPanels.cycleTimer = 0;
  if (tutorialPanels.mode === "preview") setTutorialCodecPreview(false);
  tutorialPanels.mode = mode;
  closeEveryPanel();
  if (mode === "search" || mode === "search-cycle" || mode === "saved") {
    presentSearch(mode);
  } else if (mode === "preview") {
    setPreviewMenu(true);
    setTutorialCodecPreview(true);
  } else if (mode === "loudness") {
    setLoudnessOpen(true);
    document.getElementById("loudness-centre").classList.add(VISIBLE_CLASS);
  } else if (mode === "tonal") {
    setSpectrumOpen("a", true);
    document.getElementById("spectrum-view-a").classList.add(VISIBLE_CLASS);
  } else if (mode === null) {
    const remembered = tutorialPanels.rememberedSearchMode;
    if (remembered !== null) searchHooks()?.show(remembered, { motion: false });
    tutorialPanels.presenting = false;
  }
}
