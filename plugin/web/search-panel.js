// The search panel: one view per catalogue service with typing and its
// debounce, the result rows, choosing a reference, and the switches between
// the services. The saved list and the finder (saved-songs.js) sit above it
// and join in through its hooks.
import { callNative } from "./bridge.js";
import { searchInTurn } from "./catalogue.js";
import { htmlElement, svg } from "./dom.js";
import {
  alignHeaderJoin, animateHeaderMenu, beginHeaderMenuSwitch, cancelHeaderAnimation, fadeHeaderContents, finishHeaderMenuSwitch,
} from "./header-menu.js";
import { stopMarquee, updateMarquee } from "./marquee.js";
import { panelClosers, setLoudnessOpen } from "./measurement-panels.js";
import { hookList, reducedMotion } from "./page-state.js";
import { addRecent, hideRecentsTooltip, recentOfCover, renderRecents } from "./recents.js";
import { searchState, searchUi } from "./search-state.js";
import { persistSearchWindowState } from "./search-window.js";
import { setStereoOpen } from "./stereo.js";
import { onStageFitted } from "./stage.js";
import { setSpectrumOpen } from "./tonal.js";
import {
  durationText, isSearchService, plainButton, recentIdentity, safeArtwork, serviceGlyph, serviceLabel, serviceOf, textOf,
  validSavedSong, VIDEO_SITE,
} from "./tracks.js";
import { saveUiState } from "./ui-state.js";

const DEBOUNCE_MS = 400;
export const NO_PLAYBACK_LINK = "This song has no valid playback link.";

const mainView = document.getElementById("main-view");
const panel = searchUi.panel;
let debounceTimer = 0;

// Each result row as it is made (row, track, mode): the saved songs add its save button.
export const onResultRow = hookList();
// The list is emptied or the panel closes: whatever moves over the list stops.
export const onListReset = hookList();

const views = () => searchState.searchViews;
const currentMode = () => searchState.searchService;

// ---- markup ----

function spotifyMark() {
  const mark = serviceGlyph("spotify", { className: "header-spotify-mark" });
  mark.setAttribute("viewBox", "-1 -1 26 26");
  return mark;
}

// A glyph that never changes as an image, decoded once apart from the chip's
// animated parts.
function glyphImage(picture, className) {
  const source = new XMLSerializer().serializeToString(picture);
  return htmlElement("img", { class: className, alt: "", draggable: "false", src: `data:image/svg+xml,${encodeURIComponent(source)}` });
}

function buildPanel() {
  const ui = searchUi;
  ui.cycle = htmlElement("button", { id: "search-service-cycle", type: "button", title: "Change search service", "aria-label": "Change search service" });
  ui.input = htmlElement("input", {
    id: "search-input", type: "text", placeholder: "Search Spotify...", "aria-label": "Search Spotify",
    "aria-controls": "search-panel", "aria-expanded": "false", autocomplete: "off", spellcheck: "false",
  });
  ui.bar = htmlElement("div", { id: "header-search" }, ui.input,
    svg("svg", { class: "search-magnifier", viewBox: "0 0 10 10", fill: "none", stroke: "currentColor", "stroke-width": "1.2", "stroke-linecap": "round", "aria-hidden": "true" },
      svg("circle", { cx: "4.2", cy: "4.2", r: "3.2" }), svg("path", { d: "m6.6 6.6 2.6 2.6" })),
    spotifyMark());
  ui.notice = htmlElement("div", { class: "saved-notice", role: "status" });
  ui.finderClose = htmlElement("button", { class: "finder-close", type: "button", title: "Close track finder", "aria-label": "Close track finder" },
    svg("svg", { viewBox: "0 0 14 14", fill: "none", stroke: "currentColor", "stroke-width": "1.5", "stroke-linecap": "round", "aria-hidden": "true" },
      svg("path", { d: "M3.5 3.5l7 7M10.5 3.5l-7 7" })));
  ui.tools = htmlElement("div", { class: "saved-tools" }, ui.notice, ui.finderClose);
  ui.list = htmlElement("div", { id: "search-results" });
  ui.strip = htmlElement("div", { id: "recents-strip" });
  ui.recentsRow = htmlElement("div", { class: "recents-row" }, htmlElement("span", { class: "recents-label", text: "Recents:" }), ui.strip);
  ui.tooltip = htmlElement("div", { id: "recents-tooltip", role: "tooltip" });
  panel.replaceChildren(ui.cycle, ui.bar, ui.tools, ui.list, ui.recentsRow, ui.tooltip);
  panel.dataset.service = "spotify";

  const nav = document.getElementById("service-search-nav");
  ui.searchChip = document.getElementById("unified-search-btn");
  ui.savedChip = document.getElementById("saved-tracks-btn");
  ui.savedChip.querySelector("svg")?.replaceWith(glyphImage(ui.savedChip.querySelector("svg"), "saved-nav-glyph"));
  ui.serviceButtons = new Map();
  for (const service of ["spotify", "apple", "youtube", "tidal"]) {
    const name = `Search ${serviceLabel(service)}`;
    const button = htmlElement("button", { type: "button", class: "search-service-btn", "data-service": service, title: name, "aria-label": name, "aria-expanded": "false", hidden: true });
    ui.serviceButtons.set(service, button);
    nav.insertBefore(button, ui.savedChip);
  }
}

// ---- small operations on the panel ----

function clearList() {
  onListReset();
  searchUi.list.replaceChildren();
}

export function setSearchStatus(text) {
  clearList();
  searchUi.list.append(htmlElement("div", { class: "search-status", text }));
}

export function rememberSearchView() {
  const mode = currentMode();
  const top = searchUi.list.scrollTop;
  if (isSearchService(mode)) views()[mode].scrollTop = top;
  else if (mode in searchState.extraMenuScroll) searchState.extraMenuScroll[mode] = top;
}

function onListScroll() {
  const mode = currentMode();
  const top = searchUi.list.scrollTop;
  const holder = isSearchService(mode) ? views()[mode] : mode in searchState.extraMenuScroll ? null : undefined;
  if (holder === undefined) return;
  const before = holder ? holder.scrollTop : searchState.extraMenuScroll[mode];
  if (before === top) return;
  if (holder) holder.scrollTop = top;
  else searchState.extraMenuScroll[mode] = top;
  persistSearchWindowState();
}

export function alignSearchJoin() {
  const mode = currentMode();
  const chip = mode === "saved" ? searchUi.savedChip : mode === "finder" ? null : searchUi.searchChip;
  alignHeaderJoin(panel, chip);
}

// The panel's mode: which rows show and the field's ring colour follow it.
export function setPanelMode(mode) {
  searchState.searchService = mode;
  panel.dataset.service = mode;
}

export function labelSearchField(service) {
  const label = serviceLabel(service);
  searchUi.input.value = views()[service].query;
  searchUi.input.placeholder = `Search ${label}…`;
  searchUi.input.setAttribute("aria-label", `Search ${label}`);
}

export function updateSearchCycle(animate, entering = false, service = searchState.lastSearchService) {
  const cycle = searchUi.cycle;
  const label = serviceLabel(service);
  cycle.dataset.service = service;
  cycle.setAttribute("aria-label", `${label}. Click to switch service`);
  cycle.title = `${label} — click to switch service`;
  cycle.disabled = searchState.enabledSearchServices.length <= 1;
  const old = [...cycle.querySelectorAll(".cycle-glyph")];
  const glyph = serviceGlyph(service, { className: "cycle-glyph" });
  cycle.append(glyph);
  if (!animate || reducedMotion()) {
    for (const node of old) node.remove();
    return;
  }
  for (const node of old) {
    if (entering) {
      node.remove();
      continue;
    }
    const leaving = node.animate([{ transform: "none", opacity: 1 }, { transform: "translateY(-16px)", opacity: 0 }],
      { duration: 200, easing: "ease-in", fill: "forwards" });
    leaving.finished.then(() => node.remove(), () => node.remove());
  }
  glyph.animate([{ transform: "translateY(16px)", opacity: 0 }, { transform: "none", opacity: 1 }],
    { duration: 240, easing: "ease-out", delay: entering ? 180 : 0, fill: "backwards" });
}

export function panelContents() {
  return [searchUi.bar, searchUi.list, searchUi.recentsRow, searchUi.tools];
}

// ---- open and close ----

export function openSearch() {
  const switching = beginHeaderMenuSwitch(panel);
  setLoudnessOpen(false);
  setStereoOpen(false);
  if (searchState.searchOpen) {
    persistSearchWindowState();
    if (switching) finishHeaderMenuSwitch(panel, panelContents());
    return;
  }
  const mode = currentMode();
  searchState.searchOpen = true;
  persistSearchWindowState();
  alignSearchJoin();
  saveUiState();
  setSpectrumOpen("a", false);
  setSpectrumOpen("b", false);
  mainView.classList.add("search-open");
  panel.setAttribute("aria-hidden", "false");
  animateHeaderMenu(panel, true, mode === "finder");
  if (isSearchService(mode)) updateSearchCycle(true, true);
  searchUi.input.setAttribute("aria-expanded", "true");
  renderRecents();
  if (isSearchService(mode)) {
    searchUi.input.focus({ preventScroll: true });
    searchUi.input.select();
  }
  if (switching) finishHeaderMenuSwitch(panel, panelContents());
}

export function closeSearch() {
  rememberSearchView();
  onListReset();
  if (!searchState.searchOpen) return;
  searchState.searchOpen = false;
  persistSearchWindowState();
  searchState.savedMatchSeq += 1;
  saveUiState();
  mainView.classList.remove("search-open");
  panel.setAttribute("aria-hidden", "true");
  animateHeaderMenu(panel, false, currentMode() === "finder");
  searchUi.input.setAttribute("aria-expanded", "false");
  for (const button of document.querySelectorAll("#service-search-nav button")) button.setAttribute("aria-expanded", "false");
  hideRecentsTooltip();
  searchState.searchRequestSeq += 1;
  clearTimeout(debounceTimer);
  searchUi.input.blur();
}

// ---- searching ----

function storeAnswer(view, answer) {
  view.results = null;
  view.error = null;
  if (!answer || typeof answer !== "object" || Array.isArray(answer)) view.error = "Search unavailable.";
  else if (answer.error !== undefined && answer.error !== null && answer.error !== "")
    view.error = typeof answer.error === "string" ? answer.error : "Search unavailable.";
  else view.results = Array.isArray(answer.results) ? answer.results : [];
}

export async function runSearch(query) {
  const service = currentMode();
  if (!isSearchService(service)) return;
  const view = views()[service];
  const seq = ++searchState.searchRequestSeq;
  const revision = ++view.revision;
  Object.assign(view, { query, results: null, error: null, scrollTop: 0 });
  persistSearchWindowState();
  if (!query.trim()) {
    clearList();
    return;
  }
  setSearchStatus("Searching…");
  let answer;
  try {
    answer = await searchInTurn(query, service, () => view.revision === revision);
    if (answer === null) return;
  } catch {
    answer = { error: "Search unavailable." };
  }
  // A newer query of this service owns its view.
  if (view.revision !== revision) return;
  storeAnswer(view, answer);
  persistSearchWindowState();
  if (seq === searchState.searchRequestSeq && searchState.searchOpen && currentMode() === service) paintSearchView(service);
}

function onInput() {
  if (!searchState.searchOpen) openSearch();
  searchState.searchRequestSeq += 1;
  const service = currentMode();
  if (!isSearchService(service)) return;
  const view = views()[service];
  const query = searchUi.input.value;
  view.revision += 1;
  Object.assign(view, { query, results: null, error: null, scrollTop: 0 });
  persistSearchWindowState();
  clearTimeout(debounceTimer);
  if (!query.trim()) {
    clearList();
    return;
  }
  debounceTimer = setTimeout(() => runSearch(query), DEBOUNCE_MS);
}

function onKey(event) {
  if (event.key === "Enter") {
    event.preventDefault();
    clearTimeout(debounceTimer);
    if (isSearchService(currentMode())) runSearch(searchUi.input.value);
  } else if (event.key === "Escape") {
    event.preventDefault();
    closeSearch();
  }
}

export function cancelSearchDebounce() {
  clearTimeout(debounceTimer);
}

// ---- painting ----

// Opens a page of the video site; the editor opens it in the background.
export function openVideoPage(path) {
  const link = htmlElement("a", { href: `${VIDEO_SITE}${path}`, hidden: true });
  document.body.append(link);
  link.click();
  link.remove();
}

export function paintSearchView(service) {
  const view = views()[service];
  if (view.error !== null) {
    setSearchStatus(view.error);
    if (service === "youtube") {
      const button = plainButton("Search in browser", { class: "plain-button search-in-browser" });
      button.addEventListener("click", () => openVideoPage(`/results?search_query=${encodeURIComponent(view.query)}`));
      searchUi.list.append(button);
    }
  } else if (view.results) {
    renderSearchResults(view.results);
  } else {
    clearList();
  }
  searchUi.list.scrollTop = view.scrollTop;
}

const FLASH_FRAMES = [
  { backgroundColor: "rgba(30, 215, 96, 0)", offset: 0 },
  { backgroundColor: "rgba(30, 215, 96, 0.2)", offset: 0.18 },
  { backgroundColor: "rgba(30, 215, 96, 0.2)", offset: 0.35 },
  { backgroundColor: "rgba(30, 215, 96, 0)", offset: 1 },
];

function resultRow(track, mode) {
  const artwork = safeArtwork(track.artwork);
  const line = htmlElement("span", { class: "result-line" },
    htmlElement("span", { class: "result-title", text: textOf(track.title) }),
    htmlElement("span", { class: "result-artist", text: textOf(track.artist) }));
  const children = [
    artwork ? htmlElement("img", { class: "result-art", src: artwork, alt: "", draggable: "false", referrerpolicy: "no-referrer" }) : htmlElement("span", { class: "result-art" }),
    htmlElement("span", { class: "search-result-text" }, line),
    htmlElement("span", { class: "result-duration", text: durationText(track) }),
  ];
  if (mode === "saved") children.push(htmlElement("span", { class: "result-service", text: serviceLabel(serviceOf(track)) }));
  const row = htmlElement("div", { class: "search-result", role: "button", "data-result-mode": mode }, ...children);
  onResultRow(row, track, mode);
  row.addEventListener("pointerenter", () => updateMarquee(line));
  row.addEventListener("pointerleave", () => stopMarquee(line));
  // A finder row saves its track instead (the saved songs listen for it).
  if (mode !== "match") row.addEventListener("click", () => selectSearchReference(track));
  return row;
}

export function renderSearchResults(results, mode = "search", flashKey = null) {
  if (mode === "match") {
    searchState.finderSnapshot = { info: searchState.finderSnapshot?.info ?? null, results };
    persistSearchWindowState();
  }
  clearList();
  const tracks = (Array.isArray(results) ? results : []).filter((track) => track && typeof track === "object");
  if (tracks.length === 0) {
    setSearchStatus("No matches.");
    return;
  }
  for (const track of tracks) {
    const row = resultRow(track, mode);
    searchUi.list.append(row);
    if (mode === "saved" && flashKey !== null && recentIdentity(track) === flashKey) {
      if (!reducedMotion()) row.animate(FLASH_FRAMES, { duration: 1250 });
      row.scrollIntoView({ block: "nearest" });
    }
  }
}

// ---- choosing a reference ----

async function startInApp(track, service) {
  const apple = service === "apple";
  const seq = ++searchState.searchRequestSeq;
  setSearchStatus(apple ? "Opening and playing in Music…" : "Opening and playing in Tidal…");
  const title = textOf(track.title);
  try {
    await callNative("prepareReferenceLoad", title, service);
    const error = await callNative(apple ? "playAppleMusicSelection" : "playTidalSelection",
      textOf(apple ? track.url : track.id), title, textOf(track.artist), textOf(track.album));
    if (seq !== searchState.searchRequestSeq) return;
    if (typeof error === "string" && error !== "") {
      setSearchStatus(error);
      return;
    }
    addRecent(apple ? { ...track, service: "apple" } : track);
    closeSearch();
  } catch {
    if (seq === searchState.searchRequestSeq) setSearchStatus(apple ? "Could not start Apple Music playback." : "Could not start Tidal playback.");
  }
}

export async function selectSearchReference(track) {
  const service = serviceOf(track);
  const title = textOf(track.title);
  // Only a well-formed link ever reaches a player or a page address.
  if (!validSavedSong(track)) return setSearchStatus(NO_PLAYBACK_LINK);
  if (service === "youtube") {
    await callNative("prepareReferenceLoad", title, "youtube");
    openVideoPage(`/watch?v=${encodeURIComponent(track.id)}`);
    addRecent(track);
    closeSearch();
    return;
  }
  if (service === "tidal" || service === "apple") return startInApp(track, service);
  await callNative("prepareReferenceLoad", title, "spotify");
  callNative("playTrackUri", textOf(track.uri), title, textOf(track.artist));
  addRecent(track);
  closeSearch();
}

// ---- switching modes ----

// The common start of a switch to a mode: a second press on the open mode
// closes the panel (answers null), else answers whether it was open.
export function beginModeSwitch(mode) {
  if (searchState.searchOpen && currentMode() === mode) {
    closeSearch();
    return null;
  }
  const wasOpen = searchState.searchOpen;
  searchState.searchRequestSeq += 1;
  clearTimeout(debounceTimer);
  hideRecentsTooltip();
  rememberSearchView();
  setPanelMode(mode);
  searchState.savedMatchSeq += 1;
  return wasOpen;
}

function switchToMode(mode) {
  const wasOpen = beginModeSwitch(mode);
  if (wasOpen === null) return;
  searchState.lastSearchService = mode;
  updateSearchCycle(wasOpen);
  labelSearchField(mode);
  paintSearchView(mode);
  if (wasOpen) {
    cancelHeaderAnimation(panel);
    alignSearchJoin();
  }
  openSearch();
  const view = views()[mode];
  if (view.query.trim() && !view.results && view.error === null) runSearch(view.query);
  renderRecents();
  searchUi.input.focus({ preventScroll: true });
  if (wasOpen) fadeHeaderContents(panelContents());
  searchUi.searchChip.setAttribute("aria-expanded", "true");
}

export function showService(service) {
  searchUi.serviceButtons.get(service).click();
}

function nextEnabledService() {
  const enabled = searchState.enabledSearchServices;
  const at = enabled.indexOf(searchState.lastSearchService);
  return enabled[(at + 1) % enabled.length];
}

function onSearchChip() {
  if (searchState.searchOpen && isSearchService(currentMode())) closeSearch();
  else showService(searchState.lastSearchService);
}

// Presses on the navigation's switches leave the field its focus.
function keepFieldFocus(event) {
  if (searchState.searchOpen && document.activeElement === searchUi.input) event.preventDefault();
}

// The settings sheet covers the panel rather than closing it.
const KEEPS_SEARCH_OPEN = "#header-search, #search-panel, #service-search-nav, #ab-toggle, #settings-pick, #settings-menu";

function installPanelEvents() {
  const ui = searchUi;
  ui.input.addEventListener("input", onInput);
  ui.input.addEventListener("keydown", onKey);
  ui.input.addEventListener("focus", () => {
    if (!searchState.searchOpen) openSearch();
  });
  ui.list.addEventListener("scroll", onListScroll);
  ui.cycle.addEventListener("mousedown", (event) => event.preventDefault());
  ui.cycle.addEventListener("click", () => {
    if (searchState.enabledSearchServices.length > 1) showService(nextEnabledService());
  });
  ui.finderClose.addEventListener("click", closeSearch);
  panel.addEventListener("click", (event) => event.stopPropagation());
  ui.searchChip.addEventListener("click", onSearchChip);
  for (const button of [...ui.serviceButtons.values(), ui.savedChip, ui.searchChip]) button.addEventListener("mousedown", keepFieldFocus);
  for (const [service, button] of ui.serviceButtons) button.addEventListener("click", () => switchToMode(service));
  ui.strip.addEventListener("click", (event) => {
    const entry = recentOfCover(event.target instanceof Element ? event.target.closest(".recent-cover") : null);
    if (entry) selectSearchReference(entry);
  });
  document.addEventListener("pointerdown", (event) => {
    if (!searchState.searchOpen) return;
    if (event.target instanceof Element && event.target.closest(KEEPS_SEARCH_OPEN)) return;
    closeSearch();
  });
  onStageFitted(() => {
    if (searchState.searchOpen) alignSearchJoin();
  });
  panelClosers.push(closeSearch);
}

export function installSearchPanel() {
  buildPanel();
  installPanelEvents();
  panel.inert = true;
}
