// Saved songs: the stored list and its one queue of writes, the save buttons
// of result rows, the saved list, the save chip for the song playing now, the
// track finder, and the flight of a saved row into the saved-songs chip.
// They are modes of the search panel, built on top of it.
import { callNative } from "./bridge.js";
import { searchCatalogue, searchInTurn } from "./catalogue.js";
import { htmlElement, writeAttribute, writeProperty } from "./dom.js";
import { cancelHeaderAnimation, fadeHeaderContents } from "./header-menu.js";
import { np } from "./now-playing-state.js";
import { reducedMotion } from "./page-state.js";
import { recents, hideRecentsTooltip } from "./recents.js";
import { chooseSavedMatch, knownSongService, normaliseSongMetadata, savedMetadataMatches } from "./saved-song-match.js";
import {
  alignSearchJoin, beginModeSwitch, cancelSearchDebounce, closeSearch, onListReset, onResultRow, openSearch, panelContents,
  rememberSearchView, renderSearchResults, setPanelMode, setSearchStatus,
} from "./search-panel.js";
import { searchState, searchUi } from "./search-state.js";
import { persistSearchWindowState } from "./search-window.js";
import { designRect } from "./stage.js";
import {
  circledPlusGlyph, plainButton, recentIdentity, SEARCH_SERVICES, savedMarkGlyph, serviceGlyph, serviceLabel, textOf, trackRecord,
  validSavedSong,
} from "./tracks.js";

const saved = {
  list: [],
  loadError: false,
  ready: Promise.resolve(),
  // Every read-modify-write of the stored list runs in this chain.
  queue: Promise.resolve(),
  chipBusy: false,
  flight: null,
};

const buttonTracks = new WeakMap();
let saveChip = null;
let saveChipShowsSaved = null; // which glyph the chip holds; null before the first

const isSaved = (key) => saved.list.some((song) => recentIdentity(song) === key);
const openIn = (mode) => searchState.searchOpen && searchState.searchService === mode;

export function savedSongs() {
  return saved.list;
}

export function setNotice(text) {
  searchState.notice = text;
  searchUi.notice.textContent = text;
  searchUi.tools.classList.toggle("has-notice", text !== "");
  persistSearchWindowState();
}

// ---- the stored list ----

function readSavedSongs(text) {
  const parsed = JSON.parse(text === "" ? "[]" : text);
  if (!Array.isArray(parsed)) throw new TypeError("saved songs are not a list");
  return parsed.filter(validSavedSong);
}

export function loadSavedSongs() {
  saved.ready = (async () => {
    try {
      saved.list = readSavedSongs(await callNative("getSavedTracks"));
    } catch {
      saved.loadError = true;
      saved.list = [];
    }
    refreshSaveButtons();
  })();
  return saved.ready;
}

function savedEntry(track) {
  return trackRecord(track, { artist: "", album: "" });
}

// Where a song unsaved from the shown list goes back: before the first of
// the rows that followed it and are still saved.
function reinsert(list, entry, shownOrder) {
  const at = shownOrder.indexOf(recentIdentity(entry));
  if (at < 0) return [entry, ...list];
  for (const key of shownOrder.slice(at + 1)) {
    const index = list.findIndex((song) => recentIdentity(song) === key);
    if (index >= 0) return [...list.slice(0, index), entry, ...list.slice(index)];
  }
  return [...list, entry];
}

async function applySavedChange(track, remove, sourceRow, shownOrder) {
  await saved.ready;
  if (saved.loadError) {
    setNotice("Could not read saved songs. Reopen the plugin to retry.");
    return false;
  }
  if (!validSavedSong(track)) {
    setNotice("This song has no valid playback link.");
    return false;
  }
  const key = recentIdentity(track);
  const wasSaved = isSaved(key);
  const removing = remove === "toggle" ? wasSaved : remove;
  let next = saved.list.filter((song) => recentIdentity(song) !== key);
  if (!removing) next = reinsert(next, savedEntry(track), shownOrder || []);
  let written = false;
  try {
    written = (await callNative("setSavedTracks", JSON.stringify(next))) === true;
  } catch {
    written = false;
  }
  if (!written) {
    setNotice("Could not save changes. Please try again.");
    return false;
  }
  saved.list = next;
  refreshSaveButtons();
  setNotice(removing ? "" : "Saved!");
  const mode = searchState.searchService;
  if (!removing && !wasSaved && sourceRow?.isConnected && searchState.searchOpen && mode !== "saved")
    animateSavedTransfer(rowFlightSource(sourceRow, mode === "finder"));
  else if (openIn("saved")) showSavedSongs(false, removing ? null : key);
  return true;
}

// remove: true, false or "toggle" (the row's button in the saved list).
export function updateSavedSongs(track, remove, sourceRow = null) {
  const shownOrder = remove === "toggle" ? searchState.savedMenuSongs.map(recentIdentity) : null;
  const change = saved.queue.then(() => applySavedChange(track, remove, sourceRow, shownOrder));
  saved.queue = change.catch(() => {});
  return change;
}

export function saveSong(track, sourceRow = null) {
  return updateSavedSongs(track, false, sourceRow);
}

// ---- save buttons ----

function paintSaveButton(button) {
  const { track, inSavedList } = buttonTracks.get(button);
  const on = isSaved(recentIdentity(track));
  const title = on ? (inSavedList ? "Remove saved song" : "Saved") : "Save song";
  button.replaceChildren(on ? savedMarkGlyph() : circledPlusGlyph());
  button.classList.toggle("is-saved", on);
  button.disabled = on && !inSavedList;
  button.title = title;
  button.setAttribute("aria-label", title);
}

export function makeSaveTrackButton(track, inSavedList, row) {
  const button = htmlElement("button", { type: "button", class: inSavedList ? "save-result-btn remove-saved-song" : "save-result-btn", tabindex: "-1" });
  button.dataset.trackKey = recentIdentity(track);
  buttonTracks.set(button, { track, inSavedList });
  paintSaveButton(button);
  button.addEventListener("click", (event) => {
    event.stopPropagation();
    if (inSavedList) updateSavedSongs(track, "toggle");
    else saveSong(track, row);
  });
  return button;
}

export function refreshSaveButtons() {
  for (const button of searchUi.list?.querySelectorAll(".save-result-btn") ?? []) paintSaveButton(button);
  refreshCurrentSaveButton();
}

// ---- the saved list ----

function showEmptySavedList() {
  searchUi.list.replaceChildren(htmlElement("div", { class: "saved-empty" },
    "No saved songs yet. Use ", circledPlusGlyph({ role: "img", "aria-label": "circled plus", "aria-hidden": "false" }), " to save a song."));
}

export async function showSavedSongs(clearNotice = true, flashKey = null) {
  const seq = ++searchState.savedMatchSeq;
  await saved.ready;
  if (seq !== searchState.savedMatchSeq || !openIn("saved")) return false;
  if (clearNotice) {
    setNotice(saved.loadError ? "Could not read saved songs." : "");
    searchState.savedMenuSongs = [...saved.list];
  } else {
    const shown = new Set(searchState.savedMenuSongs.map(recentIdentity));
    searchState.savedMenuSongs = [...saved.list.filter((song) => !shown.has(recentIdentity(song))), ...searchState.savedMenuSongs];
  }
  if (searchState.savedMenuSongs.length === 0) showEmptySavedList();
  else renderSearchResults(searchState.savedMenuSongs, "saved", flashKey);
  persistSearchWindowState();
  return true;
}

// ---- the song playing now ----

function currentSong() {
  const info = np.currentSongInfo;
  return info && info.valid === true ? info : null;
}

function albumsAgree(track, song) {
  const a = normaliseSongMetadata(track.album);
  const b = normaliseSongMetadata(song.album);
  return a === "" || b === "" || a === b;
}

function matchesSong(track, song, source) {
  return validSavedSong(track) && savedMetadataMatches(track, song, source) && albumsAgree(track, song);
}

function savedMatchOf(song) {
  if (!song) return null;
  const source = knownSongService(song.sourceAppId);
  return saved.list.find((track) => matchesSong(track, song, source)) ?? null;
}

export function refreshCurrentSaveButton() {
  if (!saveChip) return;
  const song = currentSong();
  const on = Boolean(savedMatchOf(song));
  // Called on every now-playing answer: the glyph is rebuilt only when it flips.
  if (saveChipShowsSaved !== on) saveChip.replaceChildren(on ? savedMarkGlyph() : circledPlusGlyph());
  saveChipShowsSaved = on;
  saveChip.classList.toggle("is-saved", on);
  writeProperty(saveChip, "disabled", saved.chipBusy || !song);
  writeAttribute(saveChip, "aria-busy", String(saved.chipBusy));
  const title = saved.chipBusy ? "Saving song…" : on ? "Remove from saved songs" : song ? "Save current song" : "No current song detected";
  writeProperty(saveChip, "title", title);
  writeAttribute(saveChip, "aria-label", title);
}

function songQuery(song) {
  return [textOf(song.title), textOf(song.artist)].filter(Boolean).join(" ");
}

function uniqueByIdentity(tracks) {
  return [...new Map(tracks.map((track) => [recentIdentity(track), track])).values()];
}

// The artwork, title and artist of the reference card, as one row to fly.
function currentSongFlightSource(song) {
  const artworkBox = document.getElementById("np-artwork-box");
  const textBox = document.getElementById("np-text");
  const art = designRect(artworkBox);
  const text = designRect(textBox);
  const image = textOf(song?.artworkDataUrl).startsWith("data:image/") ? song.artworkDataUrl : document.getElementById("np-artwork").getAttribute("src");
  const node = htmlElement("div", { class: "search-result flight-song" },
    image ? htmlElement("img", { class: "result-art", src: image, alt: "" }) : htmlElement("span", { class: "result-art" }),
    htmlElement("span", { class: "search-result-text" }, htmlElement("span", { class: "result-line" },
      htmlElement("span", { class: "result-title", text: textOf(song?.title) }), htmlElement("span", { class: "result-artist", text: textOf(song?.artist) }))));
  return { node, rect: { left: art.left, top: art.top, width: Math.max(0, text.right - art.left), height: art.height }, row: null, leaves: false };
}

async function findCatalogueMatch(song, source) {
  let answer;
  try {
    answer = await searchCatalogue(songQuery(song), source);
  } catch {
    answer = { error: "Could not find matches. Try again." };
  }
  const error = typeof answer?.error === "string" && answer.error ? answer.error : null;
  const results = Array.isArray(answer?.results)
    ? answer.results.filter((track) => track && typeof track === "object").map((track) => ({ ...track, service: source }))
    : [];
  return { error, results, track: error ? null : chooseSavedMatch(results, song, source, validSavedSong) };
}

async function saveCurrentSong() {
  if (saved.chipBusy) return;
  const song = currentSong() ? { ...np.currentSongInfo } : null;
  const flightSource = currentSongFlightSource(song);
  saved.chipBusy = true;
  refreshCurrentSaveButton();
  try {
    await saved.ready;
    if (!song || !textOf(song.title)) {
      setNotice("No current song detected.");
      return;
    }
    const source = knownSongService(song.sourceAppId);
    const savedMatch = savedMatchOf(song);
    if (savedMatch) {
      await updateSavedSongs(savedMatch, true);
      return;
    }
    const candidates = uniqueByIdentity([...saved.list, ...recents.list].filter((track) => matchesSong(track, song, source)));
    let track = candidates.length === 1 ? candidates[0] : null;
    if (!track && source) {
      const found = await findCatalogueMatch(song, source);
      track = found.track;
      if (!track) {
        openFinderPanel(song);
        setNotice("No exact match found. Choose the correct version to save.");
        if (found.error) setSearchStatus(found.error);
        else renderSearchResults(found.results, "match");
        return;
      }
    }
    if (!track) {
      openCurrentSongFinder(song);
      return;
    }
    await saveSong(track);
    if (isSaved(recentIdentity(track))) animateSavedTransfer(flightSource);
    else {
      openFinderPanel(song);
      renderFinderChoices(song);
      setNotice("Could not save changes. Please try again.");
    }
  } finally {
    saved.chipBusy = false;
    refreshCurrentSaveButton();
  }
}

// ---- the finder ----

function openFinderPanel(info) {
  stopSaveAnimation();
  searchState.searchRequestSeq += 1;
  cancelSearchDebounce();
  rememberSearchView();
  setPanelMode("finder");
  searchState.finderSnapshot = { info, results: null };
  cancelHeaderAnimation(searchUi.panel);
  hideRecentsTooltip();
  alignSearchJoin();
  openSearch();
  searchUi.finderClose.focus({ preventScroll: true });
  searchState.savedMatchSeq += 1;
}

export function openCurrentSongFinder(info) {
  openFinderPanel(info);
  renderFinderChoices(info);
}

export function renderFinderChoices(info) {
  searchState.finderSnapshot = { info, results: null };
  setNotice("");
  stopSaveAnimation();
  const choices = SEARCH_SERVICES.map((service) => {
    const button = plainButton("", { class: "plain-button finder-choice", "data-service": service });
    button.append(serviceGlyph(service, { fill: "#93939e", detail: "#292c33", className: "finder-glyph" }), htmlElement("span", { text: serviceLabel(service) }));
    button.addEventListener("click", () => findCurrentSongMatch(service, info));
    return button;
  });
  searchUi.list.replaceChildren(htmlElement("div", { class: "finder-question" },
    htmlElement("div", { class: "finder-question-text", text: "Where is this audio playing from?" }),
    htmlElement("div", { class: "finder-choices" }, ...choices)));
  persistSearchWindowState();
}

export async function findCurrentSongMatch(service, info) {
  searchState.finderSnapshot = { info, results: null };
  setNotice(`Finding matches on ${serviceLabel(service)}…`);
  const seq = ++searchState.savedMatchSeq;
  setSearchStatus("Finding matching songs…");
  const stillCurrent = () => seq === searchState.savedMatchSeq;
  try {
    const answer = await searchInTurn(songQuery(info || {}), service, stillCurrent);
    if (answer === null || !stillCurrent() || !openIn("finder")) return;
    setNotice("Select the matching audio to save.");
    const error = answer && typeof answer === "object" && !Array.isArray(answer) ? answer.error : "Search unavailable.";
    if (typeof error === "string" && error) setSearchStatus(error);
    else {
      const results = Array.isArray(answer.results) ? answer.results.filter((track) => track && typeof track === "object") : [];
      renderSearchResults(results.map((track) => ({ ...track, service })), "match");
    }
  } catch {
    if (stillCurrent()) setSearchStatus("Could not find matches. Try again.");
  }
}

// ---- the flight into the saved-songs chip ----

function rowFlightSource(row, leaves) {
  const node = row.cloneNode(true);
  node.querySelector(".save-result-btn")?.remove();
  return { node, rect: designRect(row), row, leaves };
}

function pulseSavedChip(chip) {
  if (reducedMotion()) return;
  chip.animate([
    { boxShadow: "0 0 0 rgba(30, 215, 96, 0)", transform: "scale(1)" },
    { boxShadow: "0 0 16px rgba(30, 215, 96, 0.5)", transform: "scale(1.15)", offset: 0.3 },
    { boxShadow: "0 0 0 rgba(30, 215, 96, 0)", transform: "scale(1)" },
  ], { duration: 650, easing: "ease-out" });
}

function landFlight(fromFinder) {
  const chip = searchUi.savedChip;
  if (fromFinder) {
    if (!openIn("finder")) return;
    closeSearch();
  } else {
    closeSearch();
  }
  chip.focus({ preventScroll: true });
  pulseSavedChip(chip);
}

export function stopSaveAnimation() {
  saved.flight?.cancel();
}

export function animateSavedTransfer({ node, rect, row, leaves }) {
  stopSaveAnimation();
  const stage = document.getElementById("stage");
  const stageBox = designRect(stage);
  if (!(rect.width > 0) || reducedMotion() || !(stageBox.width > 0)) {
    landFlight(leaves);
    return;
  }
  const chipBox = designRect(searchUi.savedChip);
  const dx = chipBox.left + chipBox.width / 2 - (rect.left + rect.width / 2);
  const dy = chipBox.top + chipBox.height / 2 - (rect.top + rect.height / 2);
  Object.assign(node.style, {
    left: `${rect.left - stageBox.left}px`, top: `${rect.top - stageBox.top}px`, width: `${rect.width}px`, height: `${rect.height}px`,
  });
  node.classList.add("saved-flight");
  node.inert = true;
  node.setAttribute("aria-hidden", "true");
  stage.append(node);
  if (row && leaves) row.style.visibility = "hidden";
  searchUi.list.classList.add("flight-running");
  const animation = node.animate([
    { transform: "translate(0, 0) scale(1)", opacity: 1 },
    { transform: "translate(0, -8px) scale(1.025)", opacity: 1, offset: 0.2 },
    { transform: `translate(${dx * 0.6}px, ${dy * 0.7 - 8}px) scale(0.65)`, opacity: 0.95, offset: 0.65 },
    { transform: `translate(${dx}px, ${dy}px) scale(0.05)`, opacity: 0 },
  ], { duration: 820, easing: "cubic-bezier(0.4, 0, 0.2, 1)", fill: "forwards" });
  saved.flight = animation;
  const cleanUp = () => {
    if (saved.flight === animation) saved.flight = null;
    node.remove();
    if (row) row.style.visibility = "";
    searchUi.list.classList.remove("flight-running");
  };
  animation.finished.then(() => {
    cleanUp();
    landFlight(leaves);
  }, cleanUp);
}

// ---- the saved-songs chip ----

function switchToSavedList() {
  const wasOpen = beginModeSwitch("saved");
  if (wasOpen === null) return;
  if (wasOpen) {
    cancelHeaderAnimation(searchUi.panel);
    alignSearchJoin();
  }
  openSearch();
  showSavedSongs().then((shown) => {
    if (shown && wasOpen) fadeHeaderContents(panelContents());
  });
  searchUi.input.blur();
}

// Every result row ends with its save button; a finder row saves its track.
function joinResultRow(row, track, mode) {
  row.append(makeSaveTrackButton(track, mode === "saved", row));
  if (mode === "match") row.addEventListener("click", () => saveSong(track, row));
}

// ---- start-up ----

export function installSavedSongs() {
  onResultRow.add(joinResultRow);
  onListReset.add(stopSaveAnimation);
  searchUi.savedChip.addEventListener("click", switchToSavedList);
  saveChip = htmlElement("button", { id: "save-current-song-btn", type: "button", class: "loop-chip save-current-song" });
  document.querySelector(".timeline-loop-actions").append(saveChip);
  saveChip.addEventListener("click", saveCurrentSong);
  refreshCurrentSaveButton();
  loadSavedSongs();
}
