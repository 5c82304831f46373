// Search, recents and saved songs as one part of the page's start-up.
import { afterPoll } from "./now-playing.js";
import { loadRecents } from "./recents.js";
import { installSavedSongs, refreshCurrentSaveButton } from "./saved-songs.js";
import { installSearchPanel, updateSearchCycle } from "./search-panel.js";
import { restoreSearchServices } from "./search-services.js";
import { searchState } from "./search-state.js";
import { reopenSearch, restoreSearchWindowState } from "./search-window.js";
import { uiPanels } from "./ui-state.js";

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
}

// After the loop state: the service choice, then the search window.
export async function restoreSearch() {
  await restoreSearchServices();
  await restoreSearchWindowState();
  updateSearchCycle(false);
}
