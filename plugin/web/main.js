// The page's start-up: every part is wired in order, then the stage is shown.
import { installFocusRules } from "./focus-rules.js";
import { installIconStrokes } from "./icon-strokes.js";
import { installStageFit } from "./stage.js";

const stage = document.getElementById("stage");
const panelStack = document.getElementById("panel-stack");

document.body.classList.add("windows-platform");
installIconStrokes(stage);
installFocusRules({ isASelected: () => !panelStack.classList.contains("sel-b") });
installStageFit();

document.documentElement.classList.add("interface-ready");
