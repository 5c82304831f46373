// Controls keep their titles (hosts' screen readers read them), and the engine
// draws a title as a native tooltip by the pointer. WebKitGTK reads the title
// only when the pointer moves, keeps showing the text it read, and passes over
// an empty title to the next one above it. So while a control is in use (from
// a press until the pointer leaves it, and a text field as long as it has the
// keyboard) its title is set aside: no tooltip covers the control or what it
// has just opened, and none shows a text that the use has just changed. A
// title the control's state writes meanwhile is set aside too; the newest one
// comes back when the use ends. (The text WebKitGTK read before a press is
// dropped by the editor's web view on the press itself.)
import { isTextField } from "./focus-rules.js";

const ASIDE = "data-title-aside";
const uses = new Map();

function titledOwner(target) {
  const owner = target instanceof Element ? target.closest("[title]") : null;
  return owner && owner.title !== "" ? owner : null;
}

function setTitleAside(owner) {
  if (!owner.hasAttribute("title")) return;
  owner.setAttribute(ASIDE, owner.getAttribute("title"));
  owner.removeAttribute("title");
}

// A text field stays in use while it is typed into, wherever the pointer goes.
function typedInto(owner) {
  return isTextField(document.activeElement) && owner.contains(document.activeElement);
}

function endUseIfDone(owner) {
  const use = uses.get(owner);
  if (!use || use.pointerInside || typedInto(owner)) return;
  uses.delete(owner);
  use.watcher.disconnect();
  owner.setAttribute("title", owner.getAttribute(ASIDE) ?? "");
  owner.removeAttribute(ASIDE);
}

function beginUse(event) {
  const owner = titledOwner(event.target) ?? [...uses.keys()].find((inUse) => inUse.contains(event.target));
  if (!owner) return;
  let use = uses.get(owner);
  if (!use) {
    use = { pointerInside: true, watcher: new MutationObserver(() => setTitleAside(owner)) };
    uses.set(owner, use);
    setTitleAside(owner);
    use.watcher.observe(owner, { attributes: true, attributeFilter: ["title"] });
  }
  use.pointerInside = true;
  owner.addEventListener(
    "pointerleave",
    () => {
      use.pointerInside = false;
      endUseIfDone(owner);
    },
    { once: true },
  );
}

// An engine sends no pointerleave to a control taken out from under the
// pointer (removed or replaced): a motion anywhere outside it ends its use.
function endUsesLeftBehind(event) {
  for (const [owner, use] of uses) {
    if (!use.pointerInside || owner.contains(event.target)) continue;
    use.pointerInside = false;
    endUseIfDone(owner);
  }
}

// Focus has moved on once focusout has run.
function endUsesLosingKeyboard(event) {
  const owners = [...uses.keys()].filter((owner) => owner.contains(event.target));
  if (owners.length) setTimeout(() => owners.forEach(endUseIfDone), 0);
}

export function installTooltipRules() {
  document.addEventListener("pointerdown", beginUse, true);
  document.addEventListener("pointermove", endUsesLeftBehind, true);
  document.addEventListener("focusout", endUsesLosingKeyboard, true);
}
