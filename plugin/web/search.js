// Search, recents and saved songs as one part of the page's start-up.
import { afterPoll } from "./now-playing-state.js";
import { loadRecents } from "./recents.js";
import { installSavedSongs, refreshCurrentSaveButton, renderFinderChoices, showSavedSongs } from "./saved-songs.js";
import {
  closeSearch, installSearchPanel, labelSearchField, openSearch, paintSearchView, renderSearchResults, setPanelMode, updateSearchCycle,
} from "./search-panel.js";
import { restoreSearchServices } from "./search-services.js";
import { searchState, searchUi } from "./search-state.js";
import { restoreSearchWindowState } from "./search-window.js";
import { isSearchService } from "./tracks.js";
import { tourSearchPanel } from "./tutorial-panels.js";
import { uiPanels } from "./ui-state.js";

// The tour shows a mode's cached view without searching and without moving
// the last search service.
function showForTour(mode, { motion }) {
  setPanelMode(mode);
  if (!isSearchService(mode)) {
    updateSearchCycle(false);
    return;
  }
  labelSearchField(mode);
  paintSearchView(mode);
  updateSearchCycle(motion, false, mode);
}

export function installSearch() {
  installSearchPanel();
  loadRecents();
  installSavedSongs();
  afterPoll.add(refreshCurrentSaveButton);
  uiPanels.search = {
    isOpen: () => searchState.searchOpen,
    open: reopenSearch,
    restoredWindowMenu: () => searchState.restoredWindowMenu,
  };
  tourSearchPanel.hooks = {
    mode: () => searchState.searchService,
    lastService: () => searchState.lastSearchService,
    show: showForTour,
    open(mode) {
      openSearch();
      if (mode === "saved") showSavedSongs(false);
    },
    close: closeSearch,
  };
}

// The stored interface state asks for the panel again: it comes back in the
// mode it was left in.
function reopenSearch() {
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

// What the restored window holds, on screen: the mode, the notice and the
// current view, unless the user has already changed that view.
function paintRestoredWindow() {
  const service = searchState.searchService;
  setPanelMode(service);
  searchUi.notice.textContent = searchState.notice;
  searchUi.tools.classList.toggle("has-notice", searchState.notice !== "");
  if (isSearchService(service) && searchState.searchViews[service].revision === 0) {
    labelSearchField(service);
    paintSearchView(service);
  }
}

// The service choice, then the search window.
export async function restoreSearch() {
  await restoreSearchServices();
  if (await restoreSearchWindowState()) paintRestoredWindow();
  updateSearchCycle(false);
}
