// Live outlines: one hairline in one flat colour round what is lit (the loop
// zone on the timeline, the gain field away from 0 dB, the auto-match
// highlight). The style sheet shows each only while its owner is lit.
import { htmlElement } from "./dom.js";

function addOutline(owner, id) {
  owner?.append(htmlElement("span", { id, class: "live-outline", "aria-hidden": "true" }));
}

export function installLiveOutlines() {
  addOutline(document.getElementById("np-loop-range"), "loop-zone-border");
  addOutline(document.getElementById("gain-field-shell"), "gain-active-ring");
  addOutline(document.getElementById("auto-match-highlight"), "auto-match-ring");
}
