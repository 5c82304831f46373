// The reference's transport (both clocks, the scrub bar, the loop and sync
// buttons) follows the open measurement panel into its dock and comes back
// home when the panel closes. The live controls move, never copies, so their
// handlers and running effects stay intact; on the way they ride a layer on
// the main view from where they were to where they land.
import { headerMenuSwitchTarget, onHeaderMenuSwitch } from "./header-menu.js";
import { reducedMotion } from "./page-state.js";
import { designRect } from "./stage.js";

const INTO_PANEL_MS = 450;
const BACK_HOME_MS = 330;
const LIFT_FADE_MS = 180;
const FLIGHT_EASING = "cubic-bezier(.22, .7, .25, 1)";

const byId = (id) => document.getElementById(id);
const mainView = byId("main-view");
const workspace = byId("control-workspace");

// where: null (home, dock hidden), a panel (the dock is in it) or "lifted".
const transport = { dock: null, parts: [], homes: [], where: null, flights: [], lift: null };

// The moved parts in the dock's order; the loop row moves whole (it also
// holds the timings popover) but its buttons fly one by one.
const movedParts = () => [byId("np-elapsed"), byId("np-progress-track"), byId("np-duration"), document.querySelector(".timeline-loop-actions")];
const travellers = () => [byId("np-elapsed"), byId("np-progress-track"), byId("np-duration"), byId("loop-toggle-btn"), byId("sync-btn")];

function createDock() {
  if (transport.dock) return;
  const dock = document.createElement("div");
  dock.id = "analysis-transport";
  dock.setAttribute("role", "group");
  dock.setAttribute("aria-label", "Reference position and looping");
  dock.hidden = true;
  mainView.append(dock);
  transport.dock = dock;
  transport.parts = movedParts();
  transport.homes = transport.parts.map((part) => {
    const home = document.createComment(`home of ${part.id || part.className}`);
    part.before(home);
    return home;
  });
}

// ---- measuring ----

function viewRect(element) {
  const view = designRect(mainView);
  const rect = designRect(element);
  return { left: rect.left - view.left, top: rect.top - view.top, width: rect.width, height: rect.height };
}

function filterOpacity(filter) {
  let product = 1;
  for (const match of filter.matchAll(/opacity\(\s*([\d.]+)(%?)\s*\)/g)) product *= match[2] ? Number(match[1]) / 100 : Number(match[1]);
  return product;
}

// The product of the opacities between a control and the reference card; a
// control outside the card shows at full strength.
function effectiveDimness(element) {
  if (!workspace.contains(element)) return 1;
  let product = 1;
  for (let node = element; node && node !== workspace; node = node.parentElement) {
    const style = getComputedStyle(node);
    product *= Number(style.opacity) * filterOpacity(style.filter);
  }
  return product;
}

function measure(elements) {
  return elements.map((element) => ({ rect: viewRect(element), dimness: effectiveDimness(element) }));
}

// The panel's opening motion is still at its start; the controls land where
// the panel's end pose puts them.
function measureAtEndPose(panel, elements) {
  const animations = panel ? panel.getAnimations() : [];
  const paused = animations.map((animation) => {
    const state = { animation, time: animation.currentTime, running: animation.playState === "running" || animation.pending };
    animation.pause();
    animation.currentTime = animation.effect.getComputedTiming().endTime;
    return state;
  });
  const measured = measure(elements);
  for (const { animation, time, running } of paused) {
    animation.currentTime = time;
    if (running) animation.play();
  }
  return measured;
}

// ---- moving without losing the style sheet's running animations ----

function keepingCssAnimations(roots, move) {
  const before = roots.flatMap((root) => root.getAnimations({ subtree: true }))
    .filter((animation) => animation instanceof CSSAnimation && animation.currentTime !== null)
    .map((animation) => ({ target: animation.effect.target, name: animation.animationName, time: animation.currentTime }));
  move();
  for (const { target, name, time } of before) {
    for (const animation of target.getAnimations()) {
      if (animation instanceof CSSAnimation && animation.animationName === name) animation.currentTime = time;
    }
  }
}

function placeParts(panel) {
  const { dock, parts, homes } = transport;
  if (panel) {
    dock.hidden = false;
    panel.append(dock);
    dock.append(...parts);
  } else {
    parts.forEach((part, i) => homes[i].after(part));
    dock.hidden = true;
    mainView.append(dock);
  }
  transport.where = panel;
}

// ---- flights ----

function landFlight(flight) {
  if (flight.landed) return;
  flight.landed = true;
  flight.animation.cancel();
  keepingCssAnimations([flight.control], () => {
    flight.control.classList.remove("transport-rider");
    flight.placeholder.replaceWith(flight.control);
  });
  flight.layer.remove();
  transport.flights = transport.flights.filter((f) => f !== flight);
}

// A placeholder holds the landing place; the control rides a layer on the
// main view from its old box to its new one, changing size rather than
// scaling so strokes and handles keep their thickness.
function flyAnalysisControl(control, from, to, duration) {
  const style = getComputedStyle(control);
  const placeholder = document.createElement("span");
  placeholder.className = "transport-placeholder";
  Object.assign(placeholder.style, {
    position: style.position,
    left: style.left,
    top: style.top,
    right: "auto",
    bottom: "auto",
    margin: style.margin,
    width: `${to.rect.width}px`,
    height: `${to.rect.height}px`,
  });
  const layer = document.createElement("div");
  layer.className = "transport-flight";
  mainView.append(layer);
  keepingCssAnimations([control], () => {
    control.replaceWith(placeholder);
    control.classList.add("transport-rider");
    layer.append(control);
  });
  const pose = ({ rect, dimness }) => ({
    transform: `translate(${rect.left}px, ${rect.top}px)`,
    width: `${rect.width}px`,
    height: `${rect.height}px`,
    opacity: dimness,
  });
  const animation = layer.animate([pose(from), pose(to)], { duration, easing: FLIGHT_EASING, fill: "forwards" });
  const flight = { control, placeholder, layer, animation, landed: false };
  transport.flights.push(flight);
  animation.finished.then(() => landFlight(flight), () => {});
}

function endFlights() {
  for (const flight of [...transport.flights]) landFlight(flight);
  endLift();
}

function flightsAllowed() {
  return !byId("stage").classList.contains("tutorial-presenting") && !reducedMotion();
}

function moveTransport(panel) {
  endFlights();
  const riders = travellers();
  const from = measure(riders);
  const fromPanel = transport.where;
  keepingCssAnimations(transport.parts, () => placeParts(panel));
  const to = measureAtEndPose(panel, riders);
  const betweenPanels = fromPanel !== null && panel !== null;
  const switching = mainView.classList.contains("header-menu-switch");
  if (betweenPanels || switching || !flightsAllowed()) return;
  riders.forEach((rider, i) => {
    if (from[i].rect.width > 0 && to[i].rect.width > 0) flyAnalysisControl(rider, from[i], to[i], panel ? INTO_PANEL_MS : BACK_HOME_MS);
  });
}

// ---- the switch to the search panel: the dock fades out where it is ----

function endLift() {
  if (!transport.lift) return;
  const { animation } = transport.lift;
  transport.lift = null;
  animation.cancel();
  const dock = transport.dock;
  dock.classList.remove("transport-lifted");
  dock.inert = false;
  for (const edge of ["left", "top", "width", "height"]) dock.style[edge] = "";
  keepingCssAnimations(transport.parts, () => placeParts(null));
}

function liftDock() {
  const dock = transport.dock;
  const rect = viewRect(dock);
  keepingCssAnimations([dock], () => mainView.append(dock));
  dock.classList.add("transport-lifted");
  dock.inert = true;
  Object.assign(dock.style, { left: `${rect.left}px`, top: `${rect.top}px`, width: `${rect.width}px`, height: `${rect.height}px` });
  transport.where = "lifted";
  const animation = dock.animate([{ opacity: 1 }, { opacity: 0 }], { duration: reducedMotion() ? 0 : LIFT_FADE_MS, easing: "ease-out", fill: "forwards" });
  const lift = { animation };
  transport.lift = lift;
  animation.finished.then(() => transport.lift === lift && endLift(), () => {});
}

// The transport follows the open measurement panel (or none). While the
// outgoing panel of a menu switch closes, the transport stays where it is.
export function followOpenPanel(panel) {
  createDock();
  if (!panel && headerMenuSwitchTarget()) return;
  if (panel === transport.where || (!panel && transport.where === "lifted")) return;
  moveTransport(panel);
}

onHeaderMenuSwitch.add((target) => {
  const docked = transport.where !== null && transport.where !== "lifted";
  if (target.id !== "search-panel" || !docked) return;
  for (const flight of [...transport.flights]) landFlight(flight);
  liftDock();
});
