// The page's motion: the A/B letters (flat outlines of the page font), the
// EQ bars under them and the dotted outlines; nothing here runs per frame.
import { htmlElement, svg } from "./dom.js";
import { installEqBars } from "./eq-bars.js";
import { GLYPH_OUTLINES } from "./glyph-outlines.js";
import { refreshRampLayers } from "./grip.js";
import { installLiveOutlines } from "./live-outlines.js";
import { onStageScaleChange } from "./stage.js";

const LAYER_REFRESH_AFTER_LOAD_MS = 1400;
const LETTER_VIEW = [-32, -32, 96, 107];

// ---- the A/B letters ----

function letterPicture(side) {
  return svg("svg", { class: "monitor-svg", viewBox: LETTER_VIEW.join(" "), "aria-hidden": "true" },
    svg("path", { class: "monitor-svg-face", d: GLYPH_OUTLINES[side].d, transform: "translate(16 33)" }));
}

function buildLetter(side) {
  const letter = document.getElementById(`${side}-btn`);
  for (const node of [...letter.childNodes]) if (node.nodeType === Node.TEXT_NODE) node.remove();
  letter.setAttribute("aria-label", side.toUpperCase());
  letter.prepend(letterPicture(side));
}

// The loudness and stereo panels show the same letters, in their side's colour.
function buildPanelLetters() {
  for (const letter of document.querySelectorAll("#loudness-centre .panel-letter, #stereo-centre .panel-letter")) {
    const side = letter.classList.contains("side-b") ? "b" : "a";
    letter.setAttribute("aria-label", side.toUpperCase());
    letter.replaceChildren(letterPicture(side));
  }
}

// ---- the cover's open hint ----

function installCoverHint() {
  document.getElementById("np-artwork")?.after(htmlElement("span", { id: "np-artwork-open-hint", "aria-hidden": "true" },
    svg("svg", { viewBox: "0 0 14 14", fill: "none", stroke: "currentColor", "stroke-width": "1.5", "stroke-linecap": "round", "stroke-linejoin": "round" },
      svg("path", { d: "M6 3H3.5A1 1 0 0 0 2.5 4v6.5a1 1 0 0 0 1 1H10a1 1 0 0 0 1-1V8M8 2.5h3.5V6M11.5 2.5 6.5 7.5" }))));
}

// ---- dotted outlines ----

function roundedLoop(width, height, r) {
  const i = 0.5;
  const right = width - i;
  const bottom = height - i;
  const arc = (x, y) => `A${r} ${r} 0 0 1 ${x} ${y}`;
  return `H${right - r} ${arc(right, i + r)} V${bottom - r} ${arc(right - r, bottom)} H${i + r} ${arc(i, bottom - r)} V${i + r} ${arc(i + r, i)}`;
}

// Twice round in one path, so that the dots never split at the start.
export function antsPath(width, height, radius) {
  const loop = roundedLoop(width, height, radius);
  return `M${0.5 + radius} 0.5 ${loop} ${loop}`;
}

export function drawAnts(host) {
  const path = host.querySelector(":scope > .sx-ants path");
  const width = host.offsetWidth;
  const height = host.offsetHeight;
  if (!path || width === 0 || height === 0) return;
  const radius = Number.parseFloat(getComputedStyle(host).getPropertyValue("--ants-r"));
  path.setAttribute("d", antsPath(width, height, Number.isFinite(radius) ? radius : 1.5));
  path.parentElement.setAttribute("viewBox", `0 0 ${width} ${height}`);
}

const antsObserver = typeof ResizeObserver === "undefined" ? null : new ResizeObserver((entries) => {
  for (const entry of entries) drawAnts(entry.target);
});

export function addAnts(host, pathLength) {
  if (!host || host.querySelector(":scope > .sx-ants")) return;
  host.append(svg("svg", { class: "sx-ants", "aria-hidden": "true" }, svg("path", { pathLength: String(pathLength) })));
  drawAnts(host);
  antsObserver?.observe(host);
}

// ---- start-up ----

function scheduleLayerRefresh() {
  onStageScaleChange(() => requestAnimationFrame(() => requestAnimationFrame(refreshRampLayers)));
  setTimeout(refreshRampLayers, LAYER_REFRESH_AFTER_LOAD_MS);
}

export function installMotion() {
  buildLetter("a");
  buildLetter("b");
  buildPanelLetters();
  installLiveOutlines();
  addAnts(document.getElementById("gain-auto-btn"), 50);
  addAnts(document.getElementById("preview-menu-btn"), 30);
  addAnts(document.getElementById("update-btn"), 50);
  installEqBars();
  installCoverHint();
  scheduleLayerRefresh();
}
