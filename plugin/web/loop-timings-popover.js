// The section timings popover: it grows out of the loop button, and any
// press elsewhere or Escape closes it.
import { reducedMotion } from "./page-state.js";

const TIMINGS_OPEN_MS = 440;
const TIMINGS_CLOSE_MS = 330;
// The popover hangs below the loop button (above it, it would cover the
// transport), so it grows downwards out of the button.
const TIMINGS_POSES = [
  { opacity: 0, transform: "translateY(-14px) scale(.10,.04) skewX(-10deg)", offset: 0 },
  { opacity: 0.8, transform: "translateY(-4px) scale(.18,.72) skewX(-8deg)", offset: 0.25 },
  { opacity: 1, transform: "translateY(3px) scale(.76,1.08) skewX(-3deg)", offset: 0.62 },
  { opacity: 1, transform: "translateY(1px) scale(1.025,1.02)", offset: 0.84 },
  { opacity: 1, transform: "none", offset: 1 },
];

const byId = (id) => document.getElementById(id);
const loopButton = byId("loop-toggle-btn");
const popover = byId("loop-timing-popover");
const actions = document.querySelector(".timeline-loop-actions");

let timingsMotion = null;

export const timingsOpen = () => actions.classList.contains("timings-open");

function placeTimingsOrigin() {
  const buttonBox = loopButton.getBoundingClientRect();
  const popBox = popover.getBoundingClientRect();
  const scale = popBox.width / (popover.offsetWidth || 1) || 1;
  popover.style.setProperty("--loop-timing-origin", `${(buttonBox.left + buttonBox.width / 2 - popBox.left) / scale}px 0%`);
}

// Opening and closing run the same poses, closing backwards and faster; a
// change of mind turns the running motion round where it is.
function runTimingsMotion(open) {
  if (!timingsMotion) {
    timingsMotion = new Animation(new KeyframeEffect(popover, TIMINGS_POSES, { duration: TIMINGS_OPEN_MS, easing: "cubic-bezier(.22,.7,.25,1)" }));
    timingsMotion.onfinish = () => {
      timingsMotion = null;
      actions.classList.remove("timings-animating");
      if (!timingsOpen()) popover.hidden = true;
    };
  }
  actions.classList.add("timings-animating");
  timingsMotion.updatePlaybackRate(open ? 1 : -TIMINGS_OPEN_MS / TIMINGS_CLOSE_MS);
  timingsMotion.play();
}

export function setTimingsOpen(open) {
  if (open === timingsOpen()) return;
  actions.classList.toggle("timings-open", open);
  popover.inert = !open;
  loopButton.setAttribute("aria-expanded", String(open));
  if (open) {
    popover.hidden = false;
    placeTimingsOrigin();
  }
  if (reducedMotion()) {
    timingsMotion?.cancel();
    timingsMotion = null;
    actions.classList.remove("timings-animating");
    popover.hidden = !open;
    return;
  }
  runTimingsMotion(open);
}

export function installTimingsDismissal() {
  document.addEventListener(
    "pointerdown",
    (event) => {
      if (!timingsOpen()) return;
      if (event.target instanceof Element && (event.target.closest("#loop-timing-popover") || event.target.closest("#loop-toggle-btn"))) return;
      setTimingsOpen(false);
    },
    true,
  );
  document.addEventListener(
    "keydown",
    (event) => {
      if (event.key !== "Escape" || !timingsOpen()) return;
      event.preventDefault();
      event.stopPropagation();
      setTimingsOpen(false);
    },
    true,
  );
}
