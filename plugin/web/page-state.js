// Small pieces of page state that several parts read.
export const pageState = {
  bSelected: false,
  // Pass-through keeps B running silenced while A is heard (set by the pass-through page).
  keepPlayingLive: false,
  // Why pass-through cannot run on this computer (the pass-through page's status line), or "".
  passThroughBlocked: "",
  // Measurements older than this do not count for an auto-match (epoch ms).
  autoMatchHistorySince: Date.now(),
  // The last answer of the level-bar poll.
  lastMeterLevels: null,
};

// B is being measured: heard, or kept playing silenced on A.
export function bMeasuredNow() {
  return pageState.bSelected || pageState.keepPlayingLive;
}

export function invalidateAutoMatchHistory() {
  pageState.autoMatchHistorySince = Date.now();
}

export function reducedMotion() {
  return window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

// A list of callbacks other parts add to; parts announce events without
// importing their listeners.
export function hookList() {
  const listeners = [];
  const run = (...args) => {
    for (const listener of listeners) listener(...args);
  };
  run.add = (listener) => listeners.push(listener);
  return run;
}
