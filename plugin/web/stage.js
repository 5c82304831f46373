// Fits the fixed 540 x 194 design stage into the window and converts between
// client and design coordinates.
export const DESIGN_WIDTH = 540;
export const DESIGN_HEIGHT = 194;

export let stageScale = 1;
export let stageOriginX = 0;
export let stageOriginY = 0;
export let rectsIncludeZoom = false;

const scaleListeners = [];
const fitListeners = [];
let frozenZoom = 0;

function stageElement() {
  return document.getElementById("stage");
}

// Engines differ in whether rectangles under CSS zoom come back zoomed, so ask.
function measureRectSpace() {
  const width = stageElement().getBoundingClientRect().width;
  if (width === 0 || stageScale === 1) {
    rectsIncludeZoom = false;
    return;
  }
  rectsIncludeZoom = Math.abs(width - DESIGN_WIDTH * stageScale) < Math.abs(width - DESIGN_WIDTH);
}

export function fitStage() {
  const stage = stageElement();
  const innerWidth = window.innerWidth;
  const innerHeight = window.innerHeight;
  let scale = Math.min(innerWidth / DESIGN_WIDTH, innerHeight / DESIGN_HEIGHT);
  if (Math.abs(scale - 1) < 0.005) scale = 1;

  if (frozenZoom > 0) {
    // During a window drag only the picture is scaled; the layout keeps its zoom.
    stage.style.transformOrigin = "0 0";
    stage.style.transform = `scale(${scale / frozenZoom})`;
    stage.style.left = `${(innerWidth - DESIGN_WIDTH * scale) / 2 / frozenZoom}px`;
    stage.style.top = `${(innerHeight - DESIGN_HEIGHT * scale) / 2 / frozenZoom}px`;
    return;
  }

  const changed = scale !== stageScale;
  stageScale = scale;
  stage.style.transform = "";
  stage.style.zoom = String(scale);
  // Offsets are zoomed with the element, so they are given unzoomed.
  stageOriginX = (innerWidth - DESIGN_WIDTH * scale) / 2 / scale;
  stageOriginY = (innerHeight - DESIGN_HEIGHT * scale) / 2 / scale;
  stage.style.left = `${stageOriginX}px`;
  stage.style.top = `${stageOriginY}px`;
  // A hairline paints as a whole number of pixels once zoomed.
  stage.style.setProperty("--hairline", `${Math.ceil(scale - 1e-9) / scale}px`);
  measureRectSpace();
  if (changed) for (const listener of scaleListeners) listener(scale);
  for (const listener of fitListeners) listener();
}

// Called with the new scale after every change of the stage zoom.
export function onStageScaleChange(listener) {
  scaleListeners.push(listener);
}

// Called after every fit that laid the stage out at its real zoom: on each
// window resize, except during a grip drag, where it follows once the drag
// has settled. Geometry measured while the stage is frozen is only the
// scaled picture's, so whatever places itself by measuring listens here
// rather than to the window's resize event.
export function onStageFitted(listener) {
  fitListeners.push(listener);
}

export function freezeStage() {
  frozenZoom = stageScale;
}

export function unfreezeStage() {
  frozenZoom = 0;
  fitStage();
}

export function designRect(element) {
  const rect = element.getBoundingClientRect();
  const divisor = rectsIncludeZoom ? stageScale : 1;
  return {
    left: rect.left / divisor,
    top: rect.top / divisor,
    right: rect.right / divisor,
    bottom: rect.bottom / divisor,
    width: rect.width / divisor,
    height: rect.height / divisor,
  };
}

export function toDesignX(clientX) {
  return clientX / stageScale - stageOriginX;
}

export function toDesignY(clientY) {
  return clientY / stageScale - stageOriginY;
}

export function installStageFit() {
  fitStage();
  window.addEventListener("resize", fitStage);
}
