// Page-wide selection, key and focus rules.
import { callNative } from "./bridge.js";

const SELECTABLE_IDS = new Set(["loop-in-input", "loop-out-input", "gain-field-input", "support-address"]);
const KEEPS_FOCUS =
  "#loop-in-input, #loop-out-input, #search-input, #service-search-nav, #streaming-preview, .gain-field, #gain-field-input, #loudness-centre, #stereo-centre";

export function isTextField(element) {
  if (!(element instanceof Element)) return false;
  if (element.localName === "textarea") return true;
  if (element.localName !== "input") return false;
  const type = (element.getAttribute("type") || "text").toLowerCase();
  return type === "text" || type === "search";
}

function selectionAllowed(target) {
  const element = target instanceof Element ? target : target?.parentElement;
  for (let node = element; node; node = node.parentElement) {
    if (isTextField(node) || SELECTABLE_IDS.has(node.id)) return true;
  }
  return false;
}

// No button takes focus by itself, so Space is never delivered to one; run
// once the start-up has built every button.
export function takeButtonsOutOfTabOrder() {
  for (const button of document.querySelectorAll("button")) button.tabIndex = -1;
}

// isASelected tells whether the mix (A) is the side being heard.
export function installFocusRules({ isASelected }) {
  document.addEventListener("selectstart", (event) => {
    if (!selectionAllowed(event.target)) event.preventDefault();
  });

  document.addEventListener(
    "keydown",
    (event) => {
      const selectAll = (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "a";
      if (!selectAll || !isTextField(event.target)) return;
      event.preventDefault();
      event.stopPropagation();
      event.target.select();
    },
    true,
  );

  document.addEventListener("click", (event) => {
    const button = event.target instanceof Element ? event.target.closest("button") : null;
    if (button && !button.closest("#streaming-preview")) button.blur();
  });

  document.addEventListener("contextmenu", (event) => event.preventDefault());

  // Bubble phase: controls that must keep the pointer to themselves stop it first.
  // The side is read once the release's click has run, so a press that switches
  // A to B keeps the keyboard in the page.
  document.addEventListener("pointerup", (event) => {
    const inside = event.target instanceof Element && event.target.closest(KEEPS_FOCUS);
    if (inside) return;
    setTimeout(() => {
      if (isASelected()) callNative("releaseKeyboardFocusToHost");
    }, 0);
  });
}
