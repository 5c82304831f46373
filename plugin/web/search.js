// Search, recents and saved songs as one part of the page's start-up.
import { afterPoll } from "./now-playing.js";
import { loadRecents } from "./recents.js";
import { installSavedSongs, refreshCurrentSaveButton, showSavedSongs } from "./saved-songs.js";
import {
  closeSearch, installSearchPanel, labelSearchField, openSearch, paintSearchView, setPanelMode, updateSearchCycle,
} from "./search-panel.js";
import { restoreSearchServices } from "./search-services.js";
import { searchState } from "./search-state.js";
import { reopenSearch, restoreSearchWindowState } from "./search-window.js";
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

// After the loop state: the service choice, then the search window.
export async function restoreSearch() {
  await restoreSearchServices();
  await restoreSearchWindowState();
  updateSearchCycle(false);
}
