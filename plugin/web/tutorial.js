// The guided tour: a dimmed stage with one control or panel cut out, an arrow
// and a card with Back / Next. Whether the tour is due, and that only one
// editor shows it at a time, is the plug-in's decision (a lock it holds while
// the tour runs).
import { htmlElement, svg } from "./dom.js";
import { pageState, reducedMotion } from "./page-state.js";

export const TOUR_KIND = "paid";
const BUSY_TRIES = 10;
const BUSY_RETRY_MS = 200;
const CARD_WIDTH = 226;
const CARD_MIN_WIDTH = 120;
const SELECTION_GROW = 3;
const FADE_OUT = { duration: 90, easing: "ease-in" };
const FADE_IN = { duration: 140, easing: "ease-out" };

const visible = (selector) => () => {
  const element = document.querySelector(selector);
  return Boolean(element) && !element.hidden && element.getClientRects().length > 0;
};

export const TOUR_STEPS = [
  { anchor: "#wordmark", title: "Welcome to Duo Flect", text: "Compare your mix with music from your streaming apps. Here’s a quick look around." },
  { anchor: "#ab-toggle", title: "Your mix and reference", text: "A is your DAW audio; B is your streaming reference. Cue a track in your streaming app or find one with Search, then compare." },
  { anchor: "#np-prev-btn, #np-playpause-btn, #np-next-btn", title: "Reference playback", text: "Play or pause your reference, or skip to the previous or next track. With B selected and the plugin focused, Space also plays or pauses it." },
  { anchor: "#loop-toggle-btn", title: "Loop your reference", text: "Click this button to change between off, section loop and full-song loop. Section loop repeats a chosen part of the song. Right-click the button to edit the start and end times. Full-song loop repeats the entire song." },
  { anchor: "#sync-btn", title: "Start B at the same point", text: "Sync starts B from the same point each time that you select B. To start Sync, click this button. To set the point, drag the red line on the timeline." },
  { anchor: "#gain-auto-btn", title: "Match the loudness", text: "Adjust A’s gain manually, or use Auto-Match to match it to your reference before judging the sound." },
  { anchor: "#gain-target", title: "Adjust A or B", text: "With pass-through, gain match can also adjust B. Select A or B on this switch. The slider, Reset and Auto-Match adjust the side that you select.", when: visible("#gain-target") },
  { anchor: "#loudness-centre", title: "Compare loudness", text: "Open with dB to compare A and B’s loudness, peaks and range. Pause or reset each side separately.", mode: "loudness", chip: "#header-loudness-btn" },
  { anchor: "#spectrum-view-a", title: "Compare tonal balance", text: "The curve button opens tonal analysis. Compare A and B to see how your mix’s frequency balance differs from the reference.", mode: "tonal", chip: "#header-tonal-btn" },
  { anchor: "#search-panel", title: "Find a reference", text: "The magnifying glass opens Search. Find a song or artist here. Select a result to cue it in your streaming app, or use its heart to save it for later.", mode: "search", chip: "#unified-search-btn" },
  { anchor: "#search-service-cycle", title: "Switch search service", text: "Click the service logo to switch between your enabled streaming services.", mode: "search-cycle" },
  { anchor: "#search-panel", title: "Saved songs", text: "The heart button opens your saved songs here. Select one to cue it again, or use its heart to remove it from saved songs.", mode: "saved", chip: "#saved-tracks-btn" },
  { anchor: "#streaming-preview, #preview-menu-btn", title: "Streaming quality preview", text: "The ear button previews streaming codec quality on A. Choose a preset from the dropdown.", mode: "preview" },
  // Where pass-through cannot run, the step tells why instead of how to start it.
  { anchor: "#settings-pick", title: "Play B through your DAW", text: () => `Pass-through plays B through your DAW. Your meters and monitor controls then receive B in the same way as A. ${pageState.passThroughBlocked || "To start pass-through, open Settings and select Pass-through."}` },
  { anchor: "#settings-pick", title: "Make it yours", text: "Settings holds your search services and pass-through. Choose Replay tutorial here any time." },
];

// ---- geometry (design pixels) ----

const clamp = (value, low, high) => Math.min(Math.max(value, low), high);

function overlapArea(a, b) {
  const width = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const height = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return width > 0 && height > 0 ? width * height : 0;
}

const clampPoint = (point, box) => ({
  x: clamp(point.x, box.x, box.x + box.width),
  y: clamp(point.y, box.y, box.y + box.height),
});

// Where the card goes: below, above, right or left of the anchor, whichever
// covers it least; the arrow runs from the card towards the anchor's centre.
export function placeTooltip(anchor, card, viewport) {
  const margin = 7;
  const gap = 11;
  const width = Math.min(card.width, viewport.width - 2 * margin);
  const height = Math.min(card.height, viewport.height - 2 * margin);
  const centre = { x: anchor.x + anchor.width / 2, y: anchor.y + anchor.height / 2 };
  const candidates = [
    [centre.x - width / 2, anchor.y + anchor.height + gap],
    [centre.x - width / 2, anchor.y - height - gap],
    [anchor.x + anchor.width + gap, centre.y - height / 2],
    [anchor.x - width - gap, centre.y - height / 2],
  ].map(([x, y]) => ({
    x: clamp(x, margin, viewport.width - width - margin),
    y: clamp(y, margin, viewport.height - height - margin),
    width,
    height,
  }));
  let best = candidates[0];
  for (const candidate of candidates.slice(1)) {
    if (overlapArea(candidate, anchor) < overlapArea(best, anchor)) best = candidate;
  }
  const start = clampPoint(centre, best);
  return { ...best, start, end: clampPoint(start, anchor) };
}

const num = (value) => String(Math.round(value * 100) / 100);

// The outline round a header panel and up round the chip that opens it, with
// rounded corners.
export function panelHighlightPath(panel, chip, padding = 3, radius = 6) {
  const l = panel.x - padding;
  const t = panel.y - padding;
  const r = panel.x + panel.width + padding;
  const b = panel.y + panel.height + padding;
  const bl = chip.x - padding;
  const br = chip.x + chip.width + padding;
  const bt = chip.y - padding;
  const points = [[l, t], [bl, t], [bl, bt], [br, bt], [br, t], [r, t], [r, b], [l, b]];
  const toward = (from, to, distance) => {
    const length = Math.hypot(to[0] - from[0], to[1] - from[1]) || 1;
    return [from[0] + ((to[0] - from[0]) * distance) / length, from[1] + ((to[1] - from[1]) * distance) / length];
  };
  const parts = [];
  points.forEach((corner, i) => {
    const previous = points[(i + points.length - 1) % points.length];
    const next = points[(i + 1) % points.length];
    const d = Math.min(radius, Math.hypot(corner[0] - previous[0], corner[1] - previous[1]) / 2, Math.hypot(next[0] - corner[0], next[1] - corner[1]) / 2);
    const entry = toward(corner, previous, d);
    const exit = toward(corner, next, d);
    parts.push(`${i === 0 ? "M" : "L"}${num(entry[0])} ${num(entry[1])}`, `Q${num(corner[0])} ${num(corner[1])} ${num(exit[0])} ${num(exit[1])}`);
  });
  return `${parts.join(" ")} Z`;
}

// ---- overlay ----

function buildOverlay() {
  const marker = svg("marker", { id: "tutorial-arrowhead", markerWidth: "6", markerHeight: "6", refX: "5", refY: "3", orient: "auto", markerUnits: "userSpaceOnUse" },
    svg("path", { d: "M0 0 L6 3 L0 6", fill: "#bdbdbd" }));
  const parts = {
    spotlight: htmlElement("div", { class: "tutorial-spotlight" }),
    highlight: htmlElement("div", { class: "tutorial-highlight" }),
    dim: svg("path", { class: "tutorial-panel-dim", "fill-rule": "evenodd" }),
    outline: svg("path", { class: "tutorial-panel-outline" }),
    line: svg("path", { class: "tutorial-arrow-line", "marker-end": "url(#tutorial-arrowhead)" }),
    title: htmlElement("div", { id: "tutorial-title", class: "tutorial-title" }),
    copy: htmlElement("div", { id: "tutorial-copy", class: "tutorial-copy" }),
    progress: htmlElement("span", { class: "tutorial-progress", "aria-live": "polite" }),
    close: htmlElement("button", { type: "button", class: "tutorial-close", "data-action": "close", title: "Close tutorial", "aria-label": "Close tutorial" },
      svg("svg", { viewBox: "0 0 10 10", "aria-hidden": "true" }, svg("path", { d: "M2 2l6 6M8 2l-6 6" }))),
    back: htmlElement("button", { type: "button", class: "tutorial-button", "data-action": "back", text: "Back" }),
    next: htmlElement("button", { type: "button", class: "tutorial-button", "data-action": "next", text: "Next" }),
  };
  parts.contour = svg("svg", { class: "tutorial-panel-highlight", "aria-hidden": "true" }, parts.dim, parts.outline);
  parts.arrow = svg("svg", { class: "tutorial-arrow", "aria-hidden": "true" }, svg("defs", {}, marker), parts.line);
  parts.card = htmlElement("div", {
    class: "tutorial-card", role: "dialog", "aria-modal": "true", "aria-labelledby": "tutorial-title",
    "aria-describedby": "tutorial-copy", "aria-live": "polite", tabindex: "-1",
  }, parts.close, parts.title, parts.copy,
  htmlElement("div", { class: "tutorial-nav", role: "group", "aria-label": "Tutorial navigation" },
    parts.progress, htmlElement("span", { class: "tutorial-spacer" }), parts.back, parts.next));
  parts.overlay = htmlElement("div", { class: "tutorial-overlay" }, parts.spotlight, parts.highlight, parts.contour, parts.arrow, parts.card);
  return parts;
}

function unionBox(selector) {
  let union = null;
  for (const element of document.querySelectorAll(selector)) {
    const rect = element.getBoundingClientRect();
    if (rect.width === 0 && rect.height === 0) continue;
    union = union
      ? { left: Math.min(union.left, rect.left), top: Math.min(union.top, rect.top), right: Math.max(union.right, rect.right), bottom: Math.max(union.bottom, rect.bottom) }
      : { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom };
  }
  return union;
}

// A spotlight grown round a control at the stage's edge stops at the edge
// rather than being cut by it.
function insideView(box, viewport) {
  const x = clamp(box.x, 0, viewport.width);
  const y = clamp(box.y, 0, viewport.height);
  return { x, y, width: clamp(box.x + box.width, x, viewport.width) - x, height: clamp(box.y + box.height, y, viewport.height) - y };
}

function setBox(element, box) {
  Object.assign(element.style, { left: `${box.x}px`, top: `${box.y}px`, width: `${box.width}px`, height: `${box.height}px` });
}

const frames = (count) => new Promise((resolve) => {
  const tick = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => tick(left - 1)));
  tick(count);
});

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// nativeLookup(name) gives a function that calls the native; ready resolves
// once the stored loop, sync point and panels are back; onFinish runs when the
// user finishes; presentPanel(mode) opens the real panel a step explains.
export function initialiseTutorial(nativeLookup, ready, onFinish, presentPanel) {
  const native = (name, ...args) => Promise.resolve(nativeLookup(name)(...args));
  const releaseLock = () => native("cancelTutorial").catch(() => {});
  let generation = 0;
  let current = null;
  let disposed = false;
  let pending = Promise.resolve();

  function fading(tour) {
    const { card, highlight, outline, arrow } = tour.parts;
    return [card, highlight, outline, arrow];
  }

  async function fade(tour, from, to, timing) {
    const previous = tour.fades;
    tour.fades = fading(tour).map((element) => element.animate([{ opacity: from }, { opacity: to }], { ...timing, fill: "forwards" }));
    for (const animation of previous) animation.cancel();
    try {
      await Promise.all(tour.fades.map((animation) => animation.finished));
      return true;
    } catch {
      return false; // cancelled by a close
    }
  }

  function layout(tour) {
    const step = tour.steps[tour.index];
    const { overlay, card } = tour.parts;
    const union = unionBox(step.anchor);
    if (!union) return false;
    const box = overlay.getBoundingClientRect();
    const sx = box.width / overlay.offsetWidth;
    const sy = box.height / overlay.offsetHeight;
    if (!sx || !sy || union.right === union.left || union.bottom === union.top) return false;
    const toDesign = (rect) => ({ x: (rect.left - box.left) / sx, y: (rect.top - box.top) / sy, width: (rect.right - rect.left) / sx, height: (rect.bottom - rect.top) / sy });
    const anchor = toDesign(union);
    const chip = step.chip ? document.querySelector(step.chip) : null;
    card.style.width = `${chip ? Math.max(CARD_MIN_WIDTH, Math.min(CARD_WIDTH, anchor.x - 18)) : CARD_WIDTH}px`;
    const viewport = { width: overlay.offsetWidth, height: overlay.offsetHeight };
    const place = placeTooltip(anchor, { width: card.offsetWidth, height: card.offsetHeight }, viewport);
    card.style.left = `${place.x}px`;
    card.style.top = `${place.y}px`;
    const selection = insideView({ x: anchor.x - SELECTION_GROW, y: anchor.y - SELECTION_GROW, width: anchor.width + 2 * SELECTION_GROW, height: anchor.height + 2 * SELECTION_GROW }, viewport);
    setBox(tour.parts.spotlight, selection);
    setBox(tour.parts.highlight, selection);
    overlay.classList.toggle("panel-step", Boolean(chip));
    if (chip) {
      const path = panelHighlightPath(anchor, toDesign(chip.getBoundingClientRect()));
      tour.parts.contour.setAttribute("viewBox", `0 0 ${viewport.width} ${viewport.height}`);
      tour.parts.outline.setAttribute("d", path);
      tour.parts.dim.setAttribute("d", `M0 0H${viewport.width}V${viewport.height}H0Z ${path}`);
    }
    tour.parts.arrow.setAttribute("viewBox", `0 0 ${viewport.width} ${viewport.height}`);
    tour.parts.line.setAttribute("d", `M${num(place.start.x)} ${num(place.start.y)} L${num(place.end.x)} ${num(place.end.y)}`);
    return true;
  }

  function paint(tour) {
    const step = tour.steps[tour.index];
    const last = tour.index === tour.steps.length - 1;
    presentPanel(step.mode || "none");
    tour.parts.title.textContent = step.title;
    tour.parts.copy.textContent = typeof step.text === "function" ? step.text() : step.text;
    tour.parts.progress.textContent = `${tour.index + 1}/${tour.steps.length}`;
    tour.parts.back.disabled = tour.index === 0;
    tour.parts.next.textContent = last ? "Finish" : "Next";
    const laidOut = layout(tour);
    tour.parts.card.focus({ preventScroll: true });
    return laidOut;
  }

  function finish() {
    close(true);
    onFinish();
  }

  async function move(tour, delta) {
    if (tour.transition) return;
    const destination = Math.max(0, tour.index + delta);
    if (destination >= tour.steps.length) return finish();
    if (destination === tour.index) return;
    if (reducedMotion()) {
      tour.index = destination;
      paint(tour);
      return;
    }
    setStepping(tour, true);
    const faded = await fade(tour, 1, 0, FADE_OUT);
    if (!faded || current !== tour) return;
    tour.index = destination;
    paint(tour);
    await fade(tour, 0, 1, FADE_IN);
    setStepping(tour, false);
  }

  function setStepping(tour, stepping) {
    tour.transition = stepping;
    tour.parts.overlay.classList.toggle("stepping", stepping);
  }

  function enabledButtons(tour) {
    return [tour.parts.close, tour.parts.back, tour.parts.next].filter((button) => !button.disabled);
  }

  function onKey(tour, event) {
    const consume = () => {
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    const focusedButton = tour.parts.card.contains(document.activeElement) && document.activeElement.matches("button") ? document.activeElement : null;
    switch (event.key) {
      case "Escape":
        consume();
        close(true);
        return;
      case "Enter":
      case " ":
        consume();
        if (event.type !== "keydown") return;
        if (focusedButton) focusedButton.click();
        else if (event.key === "Enter") move(tour, 1);
        return;
      case "ArrowRight":
      case "ArrowLeft":
        consume();
        if (event.type === "keydown") move(tour, event.key === "ArrowRight" ? 1 : -1);
        return;
      case "Tab": {
        consume();
        if (event.type !== "keydown") return;
        const buttons = enabledButtons(tour);
        const at = buttons.indexOf(focusedButton);
        const step = event.shiftKey ? -1 : 1;
        const next = at < 0 ? (event.shiftKey ? buttons.length - 1 : 0) : (at + step + buttons.length) % buttons.length;
        buttons[next].focus({ preventScroll: true });
        return;
      }
      default:
        event.stopImmediatePropagation();
    }
  }

  function onClick(tour, event) {
    event.stopPropagation();
    const button = event.target instanceof Element ? event.target.closest("button[data-action]") : null;
    if (!button || !tour.parts.card.contains(button)) return;
    const action = button.dataset.action;
    if (action === "close") finish();
    else move(tour, action === "next" ? 1 : -1);
  }

  function mount() {
    const stage = document.getElementById("stage");
    const parts = buildOverlay();
    const tour = { parts, focused: document.activeElement, inert: [], steps: [], index: 0, transition: false, fades: [], userEnded: false, listeners: [] };
    for (const child of stage.children) tour.inert.push([child, child.inert]), (child.inert = true);
    stage.classList.add("tutorial-presenting");
    stage.append(parts.overlay);
    tour.steps = TOUR_STEPS.filter((step) => !step.when || step.when());
    current = tour;

    const listen = (target, type, handler, options) => {
      target.addEventListener(type, handler, options);
      tour.listeners.push(() => target.removeEventListener(type, handler, options));
    };
    for (const type of ["keydown", "keyup", "keypress"]) listen(window, type, (event) => onKey(tour, event), true);
    listen(window, "focusin", (event) => {
      if (!(event.target instanceof Node) || !parts.overlay.contains(event.target)) parts.card.focus({ preventScroll: true });
    }, true);
    for (const type of ["pointerdown", "pointerup", "mousedown", "mouseup", "dblclick", "wheel"]) {
      listen(parts.overlay, type, (event) => event.stopPropagation());
    }
    listen(parts.overlay, "contextmenu", (event) => {
      event.preventDefault();
      event.stopPropagation();
    });
    listen(parts.overlay, "click", (event) => onClick(tour, event));
    tour.observer = new ResizeObserver(() => {
      if (current === tour && !tour.transition) layout(tour);
    });
    for (const element of [parts.overlay, parts.card, document.getElementById("streaming-preview")]) {
      if (element) tour.observer.observe(element);
    }
    // The preview column slides into place after the step that opens it is
    // laid out; its size does not change on the way, so its end is watched.
    const gainRow = document.querySelector(".gain-inline");
    if (gainRow) listen(gainRow, "transitionend", (event) => {
      if (current === tour && event.target === gainRow && event.propertyName === "grid-template-columns") layout(tour);
    });
    if (!paint(tour)) {
      close(false);
      return null;
    }
    if (!reducedMotion()) parts.card.animate([{ opacity: 0 }, { opacity: 1 }], FADE_IN);
    return tour;
  }

  function close(userEnded = false) {
    ++generation;
    const tour = current;
    if (!tour) return;
    for (const animation of tour.fades) animation.cancel();
    tour.userEnded = userEnded;
    current = null;
    tour.observer.disconnect();
    for (const remove of tour.listeners) remove();
    presentPanel(null);
    tour.parts.overlay.remove();
    document.getElementById("stage").classList.remove("tutorial-presenting");
    for (const [child, wasInert] of tour.inert) child.inert = wasInert;
    const focused = tour.focused;
    if (focused instanceof HTMLElement && focused.isConnected && !focused.closest("[inert]")) focused.focus({ preventScroll: true });
  }

  async function run(replay, token) {
    await ready;
    await document.fonts.ready;
    await frames(2);
    const stale = () => disposed || token !== generation;
    if (stale() || document.hidden) return;
    let kind = null;
    for (let attempt = 0; attempt < BUSY_TRIES; ++attempt) {
      if (stale()) return;
      if (attempt > 0) await wait(BUSY_RETRY_MS);
      if (stale()) return;
      kind = await native("beginTutorial", replay);
      if (stale()) {
        releaseLock();
        return;
      }
      if (kind !== "busy") break;
    }
    if (kind !== TOUR_KIND) return;
    const tour = mount();
    if (!tour) {
      releaseLock();
      return;
    }
    await frames(2);
    if (disposed || document.hidden || (current !== tour && !tour.userEnded)) {
      releaseLock();
      return;
    }
    const stored = await native("tutorialVisible");
    if (stored !== true && current === tour) close(false);
  }

  function start(replay = false) {
    close(false);
    const token = generation;
    pending = pending
      .then(() => run(replay, token))
      .catch(() => {
        close(false);
        releaseLock();
      });
    return pending;
  }

  function onVisibility() {
    if (document.hidden) {
      close(false);
      releaseLock();
    } else if (!current && !disposed) {
      start(false);
    }
  }

  function dispose() {
    if (disposed) return;
    disposed = true;
    close(false);
    releaseLock();
    document.removeEventListener("visibilitychange", onVisibility);
    window.removeEventListener("pagehide", dispose);
  }

  document.addEventListener("visibilitychange", onVisibility);
  window.addEventListener("pagehide", dispose, { once: true });
  return { start, dispose };
}
