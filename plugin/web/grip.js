// The window's resize grip: the native side reads the mouse and resizes the
// window, the page only says when a drag begins, moves and ends.
import { callNative, hasNative } from "./bridge.js";
import { freezeStage, unfreezeStage } from "./stage.js";

const SETTLE_MS = 120;
const PINNED_LAYERS = ".spectrum-ramp-rect";

const drag = { active: false, frame: 0, moveInFlight: false, settleTimer: 0 };

// Layers pinned with will-change keep their old raster after a change of
// scale; dropping the hint for one layout rebuilds them at the new one.
export function refreshRampLayers() {
  const layers = document.querySelectorAll(PINNED_LAYERS);
  for (const layer of layers) layer.style.willChange = "auto";
  void document.documentElement.offsetWidth;
  for (const layer of layers) layer.style.willChange = "";
}

function ignoreAnswer(promise) {
  Promise.resolve(promise).catch(() => {});
}

function sendMove() {
  drag.frame = 0;
  if (!drag.active || drag.moveInFlight) return;
  drag.moveInFlight = true;
  Promise.resolve(callNative("resizeWindow", "move"))
    .catch(() => {})
    .finally(() => {
      drag.moveInFlight = false;
    });
}

function endDrag() {
  if (!drag.active) return;
  drag.active = false;
  if (drag.frame) cancelAnimationFrame(drag.frame);
  drag.frame = 0;
  ignoreAnswer(callNative("resizeWindow", "end"));
  drag.settleTimer = setTimeout(() => {
    drag.settleTimer = 0;
    unfreezeStage();
    document.body.classList.remove("sx-resizing");
    refreshRampLayers();
  }, SETTLE_MS);
}

function swallow(event) {
  event.preventDefault();
  event.stopPropagation();
}

export function installResizeGrip() {
  const grip = document.getElementById("resize-grip");
  if (!hasNative("resizeWindow")) {
    grip.hidden = true;
    return;
  }
  grip.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) return;
    swallow(event);
    grip.setPointerCapture(event.pointerId);
    // A new drag within the last one's settle time keeps the stage frozen.
    clearTimeout(drag.settleTimer);
    drag.settleTimer = 0;
    drag.active = true;
    document.body.classList.add("sx-resizing");
    freezeStage();
    ignoreAnswer(callNative("resizeWindow", "begin"));
  });
  grip.addEventListener("pointermove", () => {
    if (drag.active && !drag.frame) drag.frame = requestAnimationFrame(sendMove);
  });
  for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) {
    grip.addEventListener(type, (event) => {
      event.stopPropagation();
      endDrag();
    });
  }
  for (const type of ["click", "dblclick"]) grip.addEventListener(type, swallow);
}
