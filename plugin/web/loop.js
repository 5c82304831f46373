// Loop and sync points on the scrub bar. The processor loops and jumps; the
// page keeps the points, draws them, lets them be edited, stores them and
// moves its own playhead display round the loop.
import { callNative } from "./bridge.js";
import { installLoopButton, setLoopEnabled } from "./loop-button.js";
import { clearPoints, installSectionEditing, renderLoopRangeUI, takeSectionPress } from "./loop-section.js";
import { loop, sync } from "./loop-state.js";
import { rememberStoredValues } from "./loop-store.js";
import { installTimingsDismissal } from "./loop-timings-popover.js";
import { installLoopWrap } from "./loop-wrap.js";
import { startNowPlayingPolling } from "./now-playing-poll.js";
import { afterPoll, np, onSkip, onTrackChange, scrubHooks } from "./now-playing-state.js";
import { endSyncDragIfStale, installSync, setSyncEnabled } from "./sync.js";

function number(value) {
  const n = Number(value);
  return Number.isFinite(n) && n >= 0 ? n : null;
}

async function restoreLoopState() {
  const stored = await callNative("getLoopState");
  if (stored && typeof stored === "object") {
    // A stored section point of -1 is an unset point, not a missing one: a
    // whole-song loop keeps its own 0..end out of the section.
    const sectionPoint = (section, loopPoint) => number(Number.isFinite(section) ? section : loopPoint);
    loop.inSeconds = sectionPoint(stored.sectionInSeconds, stored.inSeconds);
    loop.outSeconds = sectionPoint(stored.sectionOutSeconds, stored.outSeconds);
    if (typeof stored.trackKey === "string" && stored.trackKey) np.lastKnownTrackKey = stored.trackKey;
    setLoopEnabled(Boolean(stored.enabled), Boolean(stored.wholeTrack));
  }
}

async function restoreSyncState() {
  const stored = await callNative("getSyncState");
  if (stored && typeof stored === "object") {
    sync.seconds = number(stored.seconds) ?? 0;
    if (typeof stored.trackKey === "string" && stored.trackKey) {
      if (!np.lastKnownTrackKey) np.lastKnownTrackKey = stored.trackKey;
      sync.trackKey = stored.trackKey;
    }
    setSyncEnabled(Boolean(stored.enabled));
  }
}

// Resolves once both are back; the now-playing poll starts then.
export async function restoreLoopAndSync() {
  await restoreLoopState();
  await restoreSyncState();
  rememberStoredValues();
  loop.ready = true;
  sync.ready = true;
  renderLoopRangeUI();
  startNowPlayingPolling();
}

export function installLoop() {
  scrubHooks.takePress = takeSectionPress;
  installLoopButton();
  installSectionEditing();
  installTimingsDismissal();
  installSync();
  onTrackChange.add(() => {
    clearPoints();
    sync.seconds = 0;
    sync.trackKey = null;
    setSyncEnabled(false);
    setLoopEnabled(false);
  });
  onSkip.add(() => {
    clearPoints();
    renderLoopRangeUI();
  });
  afterPoll.add(renderLoopRangeUI);
  afterPoll.add(endSyncDragIfStale);
  installLoopWrap();
}
