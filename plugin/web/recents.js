// The strip of recently chosen references under the search results: one
// service's entries at a time, as many covers as fit, and a clear button.
import { callNative } from "./bridge.js";
import { htmlElement, svg } from "./dom.js";
import { reducedMotion } from "./page-state.js";
import { searchState, searchUi } from "./search-state.js";
import { designRect } from "./stage.js";
import { isSearchService, recentIdentity, safeArtwork, serviceOf, textOf, trackRecord } from "./tracks.js";

const PER_SERVICE = 24;
const COVER_PX = 18;
const GAP_PX = 4;
const UNMEASURED_CAPACITY = 14;

export const recents = { list: [], clearing: false };
// The entry each cover stands for; the panel chooses it on a click.
const coverEntries = new WeakMap();

export function recentOfCover(cover) {
  return coverEntries.get(cover) ?? null;
}

function readRecents(text) {
  const parsed = JSON.parse(text);
  if (!Array.isArray(parsed)) return [];
  return parsed
    .filter((entry) => entry && typeof entry === "object" && typeof entry.title === "string")
    .map((entry) => (entry.service ? entry : { ...entry, service: "spotify" }))
    .filter((entry) => isSearchService(entry.service));
}

export async function loadRecents() {
  try {
    recents.list = readRecents(await callNative("getRecentTracks"));
  } catch {
    recents.list = [];
  }
  renderRecents();
}

function storeRecents() {
  callNative("setRecentTracks", JSON.stringify(recents.list));
}

export function addRecent(track) {
  const entry = trackRecord(track);
  const key = recentIdentity(entry);
  let kept = 0;
  recents.list = [entry, ...recents.list.filter((other) => recentIdentity(other) !== key)]
    .filter((other) => serviceOf(other) !== entry.service || ++kept <= PER_SERVICE);
  storeRecents();
  renderRecents();
}

// ---- tooltip ----

function showTooltip(item, title, artist = "") {
  const tip = searchUi.tooltip;
  tip.replaceChildren(htmlElement("span", { class: "tooltip-title", text: title }));
  if (artist) tip.append(htmlElement("span", { class: "tooltip-artist", text: artist }));
  tip.classList.add("visible");
  const panelBox = designRect(searchUi.panel);
  const itemBox = designRect(item);
  const width = tip.offsetWidth;
  const left = itemBox.left + itemBox.width / 2 - panelBox.left - width / 2;
  tip.style.left = `${Math.min(Math.max(0, left), searchUi.panel.clientWidth - width)}px`;
}

export function hideRecentsTooltip() {
  searchUi.tooltip?.classList.remove("visible");
}

// ---- the strip ----

function coverButton(entry) {
  const artwork = safeArtwork(entry.artwork);
  const cover = htmlElement("button", { type: "button", class: "recent-cover", tabindex: "-1", "aria-label": textOf(entry.title) },
    artwork ? htmlElement("img", { src: artwork, alt: "", draggable: "false", referrerpolicy: "no-referrer" }) : htmlElement("span", { class: "recent-cover-blank" }));
  cover.addEventListener("pointerenter", () => showTooltip(cover, textOf(entry.title), textOf(entry.artist)));
  cover.addEventListener("pointerleave", hideRecentsTooltip);
  coverEntries.set(cover, entry);
  return cover;
}

function clearButton() {
  const button = htmlElement("button", { type: "button", class: "recents-clear", tabindex: "-1", "aria-label": "Clear recent references" },
    svg("svg", { viewBox: "0 0 11 11", fill: "none", stroke: "currentColor", "stroke-width": "2.6", "stroke-linecap": "round", "aria-hidden": "true" },
      svg("path", { d: "M2 2l7 7M9 2l-7 7" })));
  button.addEventListener("pointerenter", () => showTooltip(button, "Clear recents"));
  button.addEventListener("pointerleave", hideRecentsTooltip);
  button.addEventListener("click", (event) => {
    event.stopPropagation();
    clearRecents();
  });
  return button;
}

export function renderRecents() {
  const strip = searchUi.strip;
  if (!strip) return;
  const entries = recents.list.filter((entry) => serviceOf(entry) === searchState.searchService);
  strip.replaceChildren();
  if (entries.length === 0) {
    const empty = htmlElement("span", { class: "recents-empty", text: "nothing yet" });
    strip.append(empty);
    if (!reducedMotion())
      empty.animate([{ transform: "translateX(-4px)", opacity: 0 }, { transform: "none", opacity: 1 }], { duration: 260, easing: "ease" });
    return;
  }
  const width = strip.clientWidth;
  const capacity = width > 0 ? Math.max(1, Math.floor((width + GAP_PX) / (COVER_PX + GAP_PX))) : UNMEASURED_CAPACITY;
  for (const entry of entries.slice(0, Math.max(1, capacity - 1))) strip.append(coverButton(entry));
  strip.append(clearButton());
}

// The covers fold away one after another; the service is the one shown
// when the clear was pressed.
async function clearRecents() {
  if (recents.clearing) return;
  recents.clearing = true;
  hideRecentsTooltip();
  const service = searchState.searchService;
  const covers = [...searchUi.strip.querySelectorAll(".recent-cover")];
  const folds = reducedMotion() ? [] : covers.map((cover, n) => cover.animate([
    { width: `${cover.offsetWidth}px`, marginRight: "0px", opacity: 0.75, transform: "none" },
    { width: "0px", marginRight: `${-GAP_PX}px`, opacity: 0, transform: "translateX(-8px) scale(0.5)" },
  ], { duration: 190, delay: n * 45, easing: "cubic-bezier(0.45, 0, 0.9, 1)", fill: "forwards" }).finished);
  await Promise.allSettled(folds);
  recents.list = recents.list.filter((entry) => serviceOf(entry) !== service);
  storeRecents();
  recents.clearing = false;
  renderRecents();
}
