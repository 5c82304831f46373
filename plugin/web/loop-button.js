// The loop button cycles off, section, full song; a right click or
// Control-click opens the section timings instead.
import { cancelLoopDemo, runLoopDemo } from "./loop-demo.js";
import { renderLoopRangeUI } from "./loop-section.js";
import { loop } from "./loop-state.js";
import { setTimingsOpen, timingsOpen } from "./loop-timings-popover.js";
import { np } from "./now-playing-state.js";

const byId = (id) => document.getElementById(id);
const loopButton = byId("loop-toggle-btn");
const modeLetter = byId("repeat-one");

export function setLoopEnabled(enabled, wholeTrack = false) {
  loop.enabled = Boolean(enabled);
  loop.wholeTrack = loop.enabled && Boolean(wholeTrack);
  loopButton.classList.toggle("active", loop.enabled);
  loopButton.setAttribute("aria-pressed", String(loop.enabled));
  if (loop.enabled) modeLetter.textContent = loop.wholeTrack ? "1" : "S";
  const label = !loop.enabled ? "Loop: off" : loop.wholeTrack ? "Loop: full song" : "Loop: section";
  loopButton.setAttribute("aria-label", label);
  loopButton.title = `${label} · Click to change · Right-click or Control-click to edit section timings`;
  renderLoopRangeUI();
}

function cycleLoop() {
  if (!loop.enabled) {
    const firstTime = !loop.demoShown && loop.inSeconds === null && loop.outSeconds === null;
    setLoopEnabled(true, false);
    if (firstTime) {
      loop.demoShown = true;
      runLoopDemo();
    }
    return;
  }
  setTimingsOpen(false);
  cancelLoopDemo();
  const duration = np.snapshot.durationSeconds;
  const canLoopSong = np.snapshot.valid && Number.isFinite(duration) && duration > 0.7 && Boolean(np.lastKnownTrackKey);
  if (!loop.wholeTrack && canLoopSong) setLoopEnabled(true, true);
  else setLoopEnabled(false);
}

export function installLoopButton() {
  loopButton.addEventListener("click", (event) => {
    if (event.ctrlKey) setTimingsOpen(!timingsOpen());
    else cycleLoop();
  });
  loopButton.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    setTimingsOpen(!timingsOpen());
  });
}
