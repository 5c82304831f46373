// Travelling rings: an outer layer turns, an inner one carries the colour ramp
// that travels, and a mask leaves only the border of the host. The halo is the
// same ramp under a soft outline baked once per host size, so nothing runs a
// live blur under the moving colour. The style sheet decides when a ring shows
// and turns (only while its owner is lit).
import { el } from "./dom.js";
import { applyMask, bakeMask } from "./masks.js";

const HALO_STROKE = 2;
const HALO_REBAKE_MS = 150;

function ringLayers(id, classes) {
  return el("span", { id, class: classes, "aria-hidden": "true" },
    el("span", { class: "band-ring-rot" }, el("span", { class: "band-ring-fill" })));
}

function cornerRadius(host) {
  const radius = Number.parseFloat(getComputedStyle(host).borderTopLeftRadius);
  return Number.isFinite(radius) ? radius : 0;
}

// The host's outline, stroked and blurred, on a canvas twice the halo's size.
function bakeHaloMask(host, spread, blur) {
  const width = host.offsetWidth;
  const height = host.offsetHeight;
  if (width === 0 || height === 0) return null;
  const radius = Math.min(cornerRadius(host), width / 2, height / 2);
  return bakeMask((width + spread * 2) * 2, (height + spread * 2) * 2, (context) => {
    context.setTransform(2, 0, 0, 2, spread * 2, spread * 2);
    context.lineWidth = HALO_STROKE;
    context.beginPath();
    if (context.roundRect) context.roundRect(0, 0, width, height, radius);
    else context.rect(0, 0, width, height);
    context.stroke();
  }, Math.round(blur * 2));
}

const haloHosts = new Map();
let rebakeTimer = 0;

function bakeHalo(host) {
  const { halo, spread, blur, size } = haloHosts.get(host);
  const now = `${host.offsetWidth}x${host.offsetHeight}`;
  if (now === size) return;
  const mask = bakeHaloMask(host, spread, blur);
  if (!mask) return;
  haloHosts.get(host).size = now;
  applyMask(halo, mask);
}

// A host that changes size keeps its stretched halo until it settles.
const haloObserver = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => {
  clearTimeout(rebakeTimer);
  rebakeTimer = setTimeout(() => haloHosts.forEach((_, host) => bakeHalo(host)), HALO_REBAKE_MS);
});

// Adds a ring (and, with haloId, its halo reaching `spread` px past the host)
// as the last children of `parent`, drawn round `host` (parent by default).
export function addRing(parent, { ringId, haloId, colour = "violet", spread = 6, blur = 3, host = parent }) {
  const layers = [];
  if (haloId) {
    const halo = ringLayers(haloId, `band-ring band-ring-halo ring-${colour}`);
    halo.style.inset = `${-spread}px`;
    haloHosts.set(host, { halo, spread, blur, size: "" });
    layers.push(halo);
  }
  layers.push(ringLayers(ringId, `band-ring ring-${colour}`));
  parent.append(...layers);
  if (haloId) {
    bakeHalo(host);
    haloObserver?.observe(host);
  }
  return layers;
}

function ringSet(className, attributes = {}) {
  return el("span", { class: `band-ring-set ${className}`, "aria-hidden": "true", ...attributes });
}

export function installRings() {
  const toggle = document.getElementById("ab-toggle");
  const halves = toggle.querySelector(".ab-half-b");
  for (const [side, colour] of [["a", "violet"], ["b", "green"]]) {
    const set = ringSet("ab-ring-set", { "data-side": side });
    halves.after(set);
    addRing(set, { ringId: `ab-ring-${side}`, haloId: `ab-ring-${side}-halo`, colour, spread: 0, blur: 5, host: toggle });
  }
  addRing(document.getElementById("np-loop-range"), { ringId: "loop-zone-border", haloId: "loop-zone-glow", colour: "green", spread: 6, blur: 2.5 });
  const shell = document.getElementById("gain-field-shell");
  addRing(shell, { ringId: "gain-active-ring", haloId: "gain-active-glow", spread: 0, blur: 2.5 });
  shell.prepend(document.getElementById("gain-active-glow"));
  addRing(document.getElementById("auto-match-highlight"), { ringId: "auto-match-ring", haloId: "auto-match-halo", spread: 6, blur: 2.5 });
  const preview = document.getElementById("preview-menu-btn");
  const highlight = ringSet("", { id: "preview-active-highlight" });
  preview.prepend(highlight);
  addRing(highlight, { ringId: "preview-active-ring", haloId: "preview-active-halo", spread: 0, blur: 2.5, host: preview });
}
