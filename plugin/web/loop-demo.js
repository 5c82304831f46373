// The loop hint: a drawn pointer sweeps out a section on the bar the first
// time a section is armed.
const LOOP_DEMO_MS = 2900;
const LOOP_DEMO_FADE_MS = 140;

const demo = document.getElementById("loop-demo");
let demoTimer = 0;

export function runLoopDemo() {
  cancelLoopDemo();
  demo.classList.add("run");
  demoTimer = setTimeout(() => demo.classList.remove("run"), LOOP_DEMO_MS);
}

export function cancelLoopDemo() {
  if (!demo.classList.contains("run")) return;
  clearTimeout(demoTimer);
  demo.classList.add("fading");
  setTimeout(() => demo.classList.remove("run", "fading"), LOOP_DEMO_FADE_MS);
}
