// Controls keep their titles (hosts' screen readers read them), and the engine
// draws a title as a native tooltip by the pointer; WebKitGTK keeps the text it
// read until the pointer moves. So while a control is in use (from a press
// until the pointer leaves it) a title-less shield lies over it, above any
// glyph the control swaps meanwhile: no tooltip covers the control being
// used, and none shows a text that the use has just changed (the service
// switch names the new service when hovered again).
const SHIELD_CLASS = "tooltip-shield";
const NO_CHILDREN = "input, textarea, select, img, svg *";

function titledOwner(target) {
  const owner = target instanceof Element ? target.closest("[title]") : null;
  return owner && owner.title !== "" && !owner.matches(NO_CHILDREN) ? owner : null;
}

function removeShield(owner, shield, restorePosition) {
  shield.remove();
  if (restorePosition) owner.style.position = "";
}

function shieldWhileInUse(event) {
  const owner = titledOwner(event.target);
  if (!owner || owner.querySelector(`:scope > .${SHIELD_CLASS}`)) return;
  const shield = document.createElement("span");
  shield.className = SHIELD_CLASS;
  shield.title = "";
  shield.setAttribute("aria-hidden", "true");
  // The shield is laid over its owner; a static owner becomes its reference box.
  const restorePosition = getComputedStyle(owner).position === "static" && owner.style.position === "";
  if (restorePosition) owner.style.position = "relative";
  owner.append(shield);
  owner.addEventListener("pointerleave", () => removeShield(owner, shield, restorePosition), { once: true });
}

export function installTooltipShields() {
  document.addEventListener("pointerdown", shieldWhileInUse, true);
}
