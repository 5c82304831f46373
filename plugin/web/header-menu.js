// The header panels' shared geometry and motion: the join to their header
// chip, the opening and closing motion, and the switch from one open panel to
// another without motion.
import { hookList, reducedMotion } from "./page-state.js";
import { designRect } from "./stage.js";

const OPEN_MS = 450;
const CLOSE_MS = 330;
const SWITCH_FADE_MS = 220;
const EASING = "cubic-bezier(0.22, 0.7, 0.25, 1)";
const OPEN_POSES = [
  { transform: "scale(0.07, 0.025) skewX(8deg)", opacity: 0, offset: 0 },
  { transform: "scale(0.16, 0.68) skewX(6deg)", opacity: 0.85, offset: 0.26 },
  { transform: "scale(0.78, 1.04) skewX(2deg)", opacity: 1, offset: 0.64 },
  { transform: "scale(1.02, 1.015) skewX(0deg)", opacity: 1, offset: 0.85 },
  { transform: "none", opacity: 1, offset: 1 },
];
const CLOSE_POSES = [...OPEN_POSES].reverse().map((pose) => ({ ...pose, offset: 1 - pose.offset }));
// The track finder has no chip to grow from: it rises into place instead.
const FINDER_MS = 200;
const FINDER_OPEN_POSES = [{ transform: "translateY(6px)", opacity: 0 }, { transform: "none", opacity: 1 }];
const FINDER_CLOSE_POSES = [{ transform: "none", opacity: 1 }, { transform: "translateY(4px)", opacity: 0 }];

const mainView = document.getElementById("main-view");
const running = new Map();
let switchTarget = null;
// Fired with the incoming panel when a menu switch begins, while the outgoing
// panel is still shown.
export const onHeaderMenuSwitch = hookList();

export const HEADER_PANEL_SELECTOR = "#search-panel, .measurement-panel";

function navButtons() {
  return document.querySelectorAll("#service-search-nav button");
}

// Places a header panel over both cards and joins it to its chip (or to none).
export function alignHeaderJoin(panel, chip) {
  const view = designRect(mainView);
  const stage = designRect(document.getElementById("stage"));
  const workspace = designRect(document.getElementById("control-workspace"));
  const stack = designRect(document.getElementById("panel-stack"));
  const card = designRect(document.querySelector(".reference-controls-background"));
  const box = {
    left: workspace.left - view.left,
    top: stack.top - view.top,
    right: stage.right - Math.max(workspace.right, card.right),
    bottom: stage.bottom - Math.max(workspace.bottom, stack.bottom),
  };
  for (const [edge, value] of Object.entries(box)) panel.style[edge] = `${value}px`;
  for (const button of navButtons()) button.setAttribute("aria-expanded", "false");
  if (!chip) return;
  const chipRect = designRect(chip);
  const joinX = chipRect.left + chipRect.width / 2 - (view.left + box.left);
  const joinHeight = Math.max(1, view.top + box.top - chipRect.bottom);
  panel.style.setProperty("--search-join-x", `${joinX}px`);
  panel.style.setProperty("--search-join-height", `${joinHeight}px`);
  panel.style.transformOrigin = `${joinX}px ${-joinHeight}px`;
  chip.setAttribute("aria-expanded", "true");
}

export function cancelHeaderAnimation(panel) {
  const animation = running.get(panel);
  if (!animation) return;
  animation.cancel();
  running.delete(panel);
  panel.classList.remove("closing");
}

function presentingTour() {
  return document.getElementById("stage").classList.contains("tutorial-presenting");
}

export function animateHeaderMenu(panel, open, finder = false) {
  const current = getComputedStyle(panel);
  const from = running.has(panel) ? { transform: current.transform, opacity: Number(current.opacity) } : null;
  cancelHeaderAnimation(panel);
  panel.inert = !open;
  if (presentingTour() || mainView.classList.contains("header-menu-switch") || reducedMotion()) return;
  const poses = (finder ? (open ? FINDER_OPEN_POSES : FINDER_CLOSE_POSES) : open ? OPEN_POSES : CLOSE_POSES).map((pose) => ({ ...pose }));
  if (from) Object.assign(poses[0], from);
  if (!open) panel.classList.add("closing");
  const timing = finder ? { duration: FINDER_MS, easing: "ease-out" } : { duration: open ? OPEN_MS : CLOSE_MS, easing: EASING };
  const animation = panel.animate(poses, timing);
  running.set(panel, animation);
  animation.finished.then(
    () => {
      if (running.get(panel) !== animation) return;
      running.delete(panel);
      panel.classList.remove("closing");
    },
    () => {},
  );
}

// Another header panel is open: the panels swap without motion.
export function beginHeaderMenuSwitch(target) {
  const others = [...document.querySelectorAll(HEADER_PANEL_SELECTOR)].filter(
    (panel) => panel !== target && (panel.classList.contains("active") || mainView.classList.contains("search-open") && panel.id === "search-panel"),
  );
  if (others.length === 0) return false;
  mainView.classList.add("header-menu-switch");
  switchTarget = target;
  for (const panel of document.querySelectorAll(HEADER_PANEL_SELECTOR)) cancelHeaderAnimation(panel);
  onHeaderMenuSwitch(target);
  return true;
}

// The panel a menu switch under way opens, else null.
export function headerMenuSwitchTarget() {
  return mainView.classList.contains("header-menu-switch") ? switchTarget : null;
}

export function finishHeaderMenuSwitch(panel, contents = [...panel.children]) {
  if (!mainView.classList.contains("header-menu-switch")) return;
  mainView.classList.remove("header-menu-switch");
  switchTarget = null;
  fadeHeaderContents(contents);
}

export function fadeHeaderContents(contents) {
  if (reducedMotion()) return;
  for (const element of contents)
    element.animate([{ opacity: 0.15 }, { opacity: 1 }], { duration: SWITCH_FADE_MS, easing: "ease-out" });
}

// Header chips are lit by where the pointer really is, so none stays lit
// after a fast crossing or after the pointer left the window.
export function installHeaderHover() {
  const chips = () => document.querySelectorAll("#service-search-nav .header-chip");
  const clear = () => {
    for (const chip of chips()) chip.classList.remove("pointer-hover");
  };
  const track = (event) => {
    if (event.pointerType === "touch") return clear();
    for (const chip of chips()) {
      const rect = chip.getBoundingClientRect();
      const inside = event.target instanceof Node && chip.contains(event.target)
        && event.clientX >= rect.left && event.clientX <= rect.right && event.clientY >= rect.top && event.clientY <= rect.bottom;
      chip.classList.toggle("pointer-hover", inside);
    }
  };
  document.addEventListener("pointermove", track, true);
  document.addEventListener("pointerover", track, true);
  document.addEventListener("pointercancel", clear, true);
  document.documentElement.addEventListener("pointerleave", clear);
  window.addEventListener("blur", clear);
  document.addEventListener("visibilitychange", () => document.hidden && clear());
  for (const chip of chips()) chip.addEventListener("pointerleave", () => chip.classList.remove("pointer-hover"));
}
