// SVG drawing elements without their own stroke width take the nearest one
// set on an ancestor inside the same drawing, also for nodes added later.
const DRAWING_ELEMENTS = "path, circle, ellipse, rect, line, polyline, polygon, text, use";

function inheritedStrokeWidth(element) {
  for (let node = element.parentElement; node; node = node.parentElement) {
    if (node.hasAttribute("stroke-width")) return node.getAttribute("stroke-width");
    if (node.localName === "svg") return null;
  }
  return null;
}

function applyStrokes(root) {
  const elements = root.matches?.(DRAWING_ELEMENTS) ? [root] : [];
  elements.push(...(root.querySelectorAll?.(DRAWING_ELEMENTS) ?? []));
  for (const element of elements) {
    if (!(element instanceof SVGElement) || element.hasAttribute("stroke-width")) continue;
    const width = inheritedStrokeWidth(element);
    if (width !== null) element.setAttribute("stroke-width", width);
  }
}

export function installIconStrokes(stage) {
  applyStrokes(stage);
  new MutationObserver((records) => {
    for (const record of records)
      for (const node of record.addedNodes) if (node.nodeType === Node.ELEMENT_NODE) applyStrokes(node);
  }).observe(stage, { childList: true, subtree: true });
}
