// The search window kept by the plug-in across page rebuilds: what each
// service view showed, the mode, the saved rows, the finder and the notice.
// Only the state is written and read back here; the panel paints it.
import { callNative } from "./bridge.js";
import { searchState, settingsSheetOpen, tourPresentsPanels } from "./search-state.js";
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
    settingsOpen: settingsSheetOpen(),
  };
}

// The plug-in refuses a longer text; past it, the lists are left out so the
// rest of the window is still kept.
const STORED_TEXT_LIMIT = 2097152;

function withoutLists(window) {
  const views = Object.fromEntries(Object.entries(window.views).map(([service, view]) => [service, { ...view, results: null }]));
  return { ...window, views, savedRows: [], finder: window.finder && { ...window.finder, results: null } };
}

function withoutViews(window) {
  return { ...window, views: {}, notice: "", finder: null };
}

function searchWindowText() {
  let window = searchWindowObject();
  for (const shrink of [withoutLists, withoutViews]) {
    const text = JSON.stringify(window);
    if (text.length <= STORED_TEXT_LIMIT) return text;
    window = shrink(window);
  }
  return JSON.stringify(window);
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
      await callNative("setSearchWindowState", searchWindowText());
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
  searchState.searchService = isSearchService(mode) && !enabled.includes(mode) ? last : mode;
  searchState.savedMenuSongs = Array.isArray(stored.savedRows) ? stored.savedRows.filter(validSavedSong) : [];
  const scroll = isObject(stored.extraMenuScroll) ? stored.extraMenuScroll : {};
  searchState.extraMenuScroll = { saved: scrollOffset(scroll.saved), finder: scrollOffset(scroll.finder) };
  searchState.finderSnapshot = isObject(stored.finder) ? stored.finder : null;
  searchState.notice = typeof stored.notice === "string" ? stored.notice : "";
}

// Fills the state from the stored window; false when nothing usable was stored.
export async function restoreSearchWindowState() {
  try {
    const text = await callNative("getSearchWindowState");
    const stored = text === "" ? {} : JSON.parse(text);
    if (!isObject(stored)) return false;
    restoreViews(stored.views);
    restoreMode(stored);
    return true;
  } catch {
    // An unreadable window leaves the fresh one.
    return false;
  } finally {
    restoreFinished();
  }
}
