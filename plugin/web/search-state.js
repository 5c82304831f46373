// What the search panel shows and which answers may still draw, and the
// panel's elements, shared by the search, recents, saved-songs and
// persistence modules. Nothing here imports them.
import { SEARCH_SERVICES } from "./tracks.js";

export function freshView() {
  return { query: "", results: null, error: null, scrollTop: 0, revision: 0 };
}

export const searchState = {
  // A service id, "saved" or "finder".
  searchService: "spotify",
  lastSearchService: "spotify",
  enabledSearchServices: [...SEARCH_SERVICES],
  searchViews: Object.fromEntries(SEARCH_SERVICES.map((service) => [service, freshView()])),
  searchOpen: false,
  // An answer may only draw while its number is still the newest.
  searchRequestSeq: 0,
  savedMatchSeq: 0,
  extraMenuScroll: { saved: 0, finder: 0 },
  // {info, results} of the finder, or null.
  finderSnapshot: null,
  // The search-window object read back at start-up, or null.
  restoredWindowMenu: null,
  // The rows the saved list shows now.
  savedMenuSongs: [],
  notice: "",
};

// The panel's elements, filled in when the panel is built.
export const searchUi = { panel: document.getElementById("search-panel") };

// The settings sheet covers the panel; the stored window remembers it.
export function settingsSheetOpen() {
  return document.getElementById("settings-menu").classList.contains("open");
}

export function tourPresentsPanels() {
  return document.getElementById("stage").classList.contains("tutorial-presenting");
}
