// The sync point: the red line on the scrub bar where B starts each time it
// is switched to. The processor makes the jump; the page places the line.
import { setTimingsOpen } from "./loop-timings-popover.js";
import { storeSyncSoon } from "./loop-store.js";
import { sync, validDuration } from "./loop-state.js";
import { displayedElapsed, np } from "./now-playing-state.js";
import { barFraction, fractionToPercent, showTimeChipAt } from "./progress-bar.js";

const byId = (id) => document.getElementById(id);
const syncButton = byId("sync-btn");
const syncLine = byId("np-sync-line");

let syncDrag = null;

export function setSyncEnabled(enabled) {
  sync.enabled = Boolean(enabled);
  syncButton.classList.toggle("active", sync.enabled);
  syncButton.setAttribute("aria-pressed", String(sync.enabled));
  if (syncDrag) endSyncDragIfStale();
  renderSync();
}

export function renderSync() {
  const duration = validDuration();
  syncLine.classList.toggle("visible", sync.enabled && duration > 0);
  if (duration > 0) {
    if (!syncDrag && sync.seconds > duration - 1) sync.seconds = Math.max(0, duration - 1);
    syncLine.style.left = fractionToPercent(sync.seconds / duration);
  }
  storeSyncSoon();
}

export function installSync() {
  syncButton.addEventListener("click", () => {
    setTimingsOpen(false);
    if (sync.enabled) {
      setSyncEnabled(false);
      return;
    }
    const duration = validDuration();
    if (duration > 0 && sync.trackKey !== np.lastKnownTrackKey) {
      sync.seconds = Math.min(Math.max(0, duration - 1), Math.max(0, displayedElapsed()));
      sync.trackKey = np.lastKnownTrackKey;
    }
    setSyncEnabled(true);
  });
  syncLine.addEventListener("pointerdown", (event) => {
    event.stopPropagation();
    if (event.button !== 0 || !sync.enabled || !np.snapshot.valid) return;
    syncDrag = { pointerId: event.pointerId, trackKey: np.lastKnownTrackKey };
    syncLine.setPointerCapture(event.pointerId);
  });
  syncLine.addEventListener("pointermove", (event) => {
    if (!syncDrag) return;
    // The bar underneath would show the raw pointer's time.
    event.stopPropagation();
    const duration = validDuration();
    if (!syncDragStillValid() || !(duration > 0)) return endSyncDrag();
    sync.seconds = Math.min(Math.max(0, duration - 1), Math.max(0, barFraction(event.clientX) * duration));
    sync.trackKey = np.lastKnownTrackKey;
    renderSync();
    showTimeChipAt(sync.seconds / duration);
  });
  for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) syncLine.addEventListener(type, endSyncDrag);
}

function syncDragStillValid() {
  return sync.enabled && np.snapshot.valid && np.lastKnownTrackKey === syncDrag.trackKey;
}

function endSyncDrag() {
  if (!syncDrag) return;
  const { pointerId } = syncDrag;
  syncDrag = null;
  if (syncLine.hasPointerCapture(pointerId)) syncLine.releasePointerCapture(pointerId);
  showTimeChipAt(null);
  renderSync();
}

// Sync switched off, the snapshot lost or a new track ends a drag of the line.
export function endSyncDragIfStale() {
  if (syncDrag && !syncDragStillValid()) endSyncDrag();
}
