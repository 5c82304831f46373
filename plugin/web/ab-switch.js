// The A/B switch: which side the user hears, through the "streamActive" relay.
import { abState, callNative } from "./bridge.js";
import { hookList, pageState } from "./page-state.js";

const toggle = document.getElementById("ab-toggle");
const panelStack = document.getElementById("panel-stack");
const caption = document.getElementById("monitor-caption");
const letters = { a: document.getElementById("a-btn"), b: document.getElementById("b-btn") };

// Called with (bSelected, { atLoad }) after every applied change.
export const onAbChange = hookList();

function paintSide(bSelected) {
  letters.a.classList.toggle("spectrum-ab-on", !bSelected);
  letters.b.classList.toggle("spectrum-ab-on", bSelected);
  toggle.setAttribute("aria-pressed", String(bSelected));
  toggle.setAttribute("aria-label", bSelected ? "Reference playing. Switch to your mix" : "Your mix playing. Switch to reference");
  caption.textContent = bSelected ? "REFERENCE" : "YOUR MIX";
  panelStack.classList.toggle("sel-b", bSelected);
  panelStack.classList.toggle("sel-a", !bSelected);
}

export function applyABState(bSelected, { atLoad = false } = {}) {
  pageState.bSelected = bSelected;
  paintSide(bSelected);
  onAbChange(bSelected, { atLoad });
  if (!bSelected) callNative("releaseKeyboardFocusToHost");
}

export function setAbSelected(bSelected) {
  if (Boolean(abState.getValue()) === bSelected && pageState.bSelected === bSelected) return;
  abState.setValue(bSelected);
  applyABState(bSelected);
}

function installLetterHover() {
  for (const side of ["a", "b"]) {
    letters[side].addEventListener("pointerenter", () => panelStack.classList.add(`hover-${side}`));
    letters[side].addEventListener("pointerleave", () => panelStack.classList.remove(`hover-${side}`));
  }
}

export function installAbSwitch() {
  installLetterHover();
  // JUCE's relay reports the stored value only after load; its first report
  // belongs to the load, so it moves nothing towards the player. A click made
  // before it arrives wins over it.
  let loadValueSettled = false;
  abState.valueChangedEvent.addListener(() => {
    const atLoad = !loadValueSettled;
    loadValueSettled = true;
    const bSelected = Boolean(abState.getValue());
    if (bSelected !== pageState.bSelected || atLoad) applyABState(bSelected, { atLoad });
  });
  toggle.addEventListener("click", () => {
    loadValueSettled = true;
    setAbSelected(!pageState.bSelected);
  });
  applyABState(Boolean(abState.getValue()), { atLoad: true });
}
