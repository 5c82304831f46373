// The search window kept by the plug-in across page rebuilds: what each
// service view showed, the mode, the saved rows, the finder and the notice.
import { callNative } from "./bridge.js";
import { renderFinderChoices, showSavedSongs } from "./saved-songs.js";
import {
  labelSearchField, openSearch, paintSearchView, renderSearchResults, searchUi, setPanelMode, updateSearchCycle,
} from "./search-panel.js";
import { searchState, tourPresentsPanels } from "./search-state.js";
import { settingsOpen } from "./settings.js";
import { isSearchService, SEARCH_SERVICES, validSavedSong } from "./tracks.js";

let restoreFinished = null;
const restored = new Promise((resolve) => {
  restoreFinished = resolve;
});
const writes = { chain: Promise.resolve(), waiting: false };

function searchWindowObject() {
  const views = {};
  for (const service of SEARCH_SERVICES) {
    const { query, results, error, scrollTop } = searchState.searchViews[service];
    views[service] = { query, results, error, scrollTop };
  }
  return {
    views,
    lastSearchService: searchState.lastSearchService,
    service: searchState.searchService,
    open: searchState.searchOpen,
    savedRows: searchState.savedMenuSongs,
    notice: searchState.notice,
    extraMenuScroll: { ...searchState.extraMenuScroll },
    finder: searchState.finderSnapshot,
    settingsOpen: settingsOpen(),
  };
}

// Writes go one behind the other, and only the newest waiting one is kept:
// it takes the state as it is when its turn comes.
export function persistSearchWindowState() {
  if (tourPresentsPanels() || writes.waiting) return;
  writes.waiting = true;
  writes.chain = writes.chain.then(async () => {
    await restored;
    writes.waiting = false;
    if (tourPresentsPanels()) return;
    try {
      await callNative("setSearchWindowState", JSON.stringify(searchWindowObject()));
    } catch {
      // The window is only a convenience; a lost write loses nothing else.
    }
  });
}

const scrollOffset = (value) => (typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : 0);
const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

function restoreViews(storedViews) {
  if (!isObject(storedViews)) return;
  for (const service of SEARCH_SERVICES) {
    const view = searchState.searchViews[service];
    const stored = storedViews[service];
    if (view.revision !== 0 || !isObject(stored)) continue;
    view.query = typeof stored.query === "string" ? stored.query : "";
    view.results = Array.isArray(stored.results) ? stored.results.filter(validSavedSong) : null;
    view.error = typeof stored.error === "string" ? stored.error : null;
    view.scrollTop = scrollOffset(stored.scrollTop);
  }
}

function restoreMode(stored) {
  const mode = stored.service;
  if (!(isSearchService(mode) || mode === "saved" || mode === "finder") || searchState.searchOpen) return;
  searchState.restoredWindowMenu = stored;
  const enabled = searchState.enabledSearchServices;
  let last = isSearchService(stored.lastSearchService) ? stored.lastSearchService : isSearchService(mode) ? mode : "spotify";
  if (!enabled.includes(last)) last = enabled[0];
  searchState.lastSearchService = last;
  updateSearchCycle(false);
  setPanelMode(isSearchService(mode) && !enabled.includes(mode) ? last : mode);
  searchState.savedMenuSongs = Array.isArray(stored.savedRows) ? stored.savedRows.filter(validSavedSong) : [];
  const scroll = isObject(stored.extraMenuScroll) ? stored.extraMenuScroll : {};
  searchState.extraMenuScroll = { saved: scrollOffset(scroll.saved), finder: scrollOffset(scroll.finder) };
  searchState.finderSnapshot = isObject(stored.finder) ? stored.finder : null;
  searchState.notice = typeof stored.notice === "string" ? stored.notice : "";
  searchUi.notice.textContent = searchState.notice;
  searchUi.tools.classList.toggle("has-notice", searchState.notice !== "");
}

export async function restoreSearchWindowState() {
  try {
    const text = await callNative("getSearchWindowState");
    const stored = text === "" ? {} : JSON.parse(text);
    if (!isObject(stored)) return;
    restoreViews(stored.views);
    restoreMode(stored);
    const service = searchState.searchService;
    if (isSearchService(service) && searchState.searchViews[service].revision === 0) {
      labelSearchField(service);
      paintSearchView(service);
    }
  } catch {
    // An unreadable window leaves the fresh one.
  } finally {
    restoreFinished();
  }
}

// The stored interface state asks for the panel again: it comes back in the
// mode it was left in.
export function reopenSearch() {
  const mode = searchState.searchService;
  openSearch();
  if (mode === "saved") {
    showSavedSongs(false).then((shown) => {
      if (shown) searchUi.list.scrollTop = searchState.extraMenuScroll.saved;
    });
  } else if (mode === "finder") {
    const snapshot = searchState.finderSnapshot;
    if (Array.isArray(snapshot?.results)) renderSearchResults(snapshot.results, "match");
    else renderFinderChoices(snapshot?.info ?? null);
    searchUi.list.scrollTop = searchState.extraMenuScroll.finder;
  } else {
    paintSearchView(mode);
  }
}
