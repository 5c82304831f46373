// The settings page that chooses which services the search rotation holds.
import { callNative } from "./bridge.js";
import { htmlElement } from "./dom.js";
import { labelSearchField, paintSearchView, rememberSearchView, setPanelMode, updateSearchCycle } from "./search-panel.js";
import { renderRecents } from "./recents.js";
import { searchState } from "./search-state.js";
import { persistSearchWindowState } from "./search-window.js";
import { SEARCH_SERVICES, serviceGlyph, serviceLabel } from "./tracks.js";

const PROMPT = "Choose services for the search rotation.";
const ui = { boxes: new Map(), status: null, saving: false };

export function buildSearchServicesPage() {
  const rows = SEARCH_SERVICES.map((service) => {
    const box = htmlElement("input", { type: "checkbox", "data-search-service": service, checked: true });
    ui.boxes.set(service, box);
    box.addEventListener("change", () => onBoxChanged(box));
    return htmlElement("label", { class: "search-service-row" }, box, htmlElement("span", { class: "settings-check-box", "aria-hidden": "true" }),
      serviceGlyph(service, { fill: "#93939e", detail: "#202027", className: "settings-service-logo" }),
      htmlElement("span", { class: "settings-service-name", text: serviceLabel(service) }));
  });
  ui.status = htmlElement("div", { id: "search-services-status", role: "status", text: PROMPT });
  return htmlElement("fieldset", { id: "search-service-settings", class: "search-service-settings" },
    htmlElement("legend", { text: "Search services" }), ...rows, ui.status);
}

export function renderSearchServiceSettings() {
  const enabled = searchState.enabledSearchServices;
  for (const [service, box] of ui.boxes) {
    box.checked = enabled.includes(service);
    const lastOne = enabled.length === 1 && box.checked;
    box.disabled = ui.saving || lastOne;
    box.closest("label").title = lastOne ? "Keep at least one search service enabled" : "";
  }
  const cycle = document.getElementById("search-service-cycle");
  if (cycle) cycle.disabled = enabled.length <= 1;
}

export async function restoreSearchServices() {
  let enabled = [...SEARCH_SERVICES];
  try {
    const stored = JSON.parse(await callNative("getSearchServices"));
    if (Array.isArray(stored)) {
      const chosen = SEARCH_SERVICES.filter((service) => stored.includes(service));
      if (chosen.length > 0) enabled = chosen;
    }
  } catch {
    // All four stay enabled.
  }
  searchState.enabledSearchServices = enabled;
  if (!enabled.includes(searchState.lastSearchService)) searchState.lastSearchService = enabled[0];
  renderSearchServiceSettings();
  updateSearchCycle(false);
}

// The panel leaves a service that left the rotation.
function leaveDroppedService() {
  const enabled = searchState.enabledSearchServices;
  if (!enabled.includes(searchState.lastSearchService)) searchState.lastSearchService = enabled[0];
  const mode = searchState.searchService;
  if (SEARCH_SERVICES.includes(mode) && !enabled.includes(mode)) {
    rememberSearchView();
    const service = searchState.lastSearchService;
    setPanelMode(service);
    labelSearchField(service);
    paintSearchView(service);
    renderRecents();
  }
  updateSearchCycle(false);
  persistSearchWindowState();
}

async function onBoxChanged(box) {
  const previous = searchState.enabledSearchServices;
  if (ui.saving) {
    box.checked = !box.checked;
    return;
  }
  const chosen = SEARCH_SERVICES.filter((service) => ui.boxes.get(service).checked);
  if (chosen.length === 0) {
    box.checked = true;
    return;
  }
  searchState.enabledSearchServices = chosen;
  ui.saving = true;
  renderSearchServiceSettings();
  let written = false;
  try {
    written = (await callNative("setSearchServices", JSON.stringify(chosen))) === true;
  } catch {
    written = false;
  }
  if (written) {
    leaveDroppedService();
    ui.status.textContent = PROMPT;
  } else {
    searchState.enabledSearchServices = previous;
    ui.status.textContent = "Could not save. Please try again.";
  }
  ui.saving = false;
  renderSearchServiceSettings();
}
