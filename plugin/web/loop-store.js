// The loop and the sync point stored in the processor, which loops and
// jumps with the editor closed. A change is sent once it settles, and only
// when it differs from what the store holds.
import { callNative } from "./bridge.js";
import { loop, sync, validDuration, wholeTrackLoopEnd } from "./loop-state.js";
import { np } from "./now-playing-state.js";

const PERSIST_DELAY_MS = 150;

const sent = { loop: null, sync: null };
const timers = { loop: 0, sync: 0 };

function schedulePersist(which, persist) {
  clearTimeout(timers[which]);
  timers[which] = setTimeout(persist, PERSIST_DELAY_MS);
}

function loopValues() {
  const section = [loop.inSeconds ?? -1, loop.outSeconds ?? -1];
  return [
    loop.enabled,
    loop.wholeTrack ? 0 : section[0],
    loop.wholeTrack ? wholeTrackLoopEnd() : section[1],
    np.lastKnownTrackKey || "",
    loop.wholeTrack,
    ...section,
  ];
}

function syncValues() {
  return [sync.enabled, sync.seconds, np.lastKnownTrackKey || "", np.currentSongInfo?.sourceAppId || "", validDuration()];
}

function persistLoop() {
  if (!loop.ready) return;
  if (loop.wholeTrack && !(validDuration() > 0.7)) return;
  const values = loopValues();
  if (JSON.stringify(values) === sent.loop) return;
  sent.loop = JSON.stringify(values);
  callNative("setLoopState", ...values);
}

function persistSync() {
  if (!sync.ready) return;
  const values = syncValues();
  if (JSON.stringify(values) === sent.sync) return;
  sent.sync = JSON.stringify(values);
  callNative("setSyncState", ...values);
}

export function storeLoopSoon() {
  schedulePersist("loop", persistLoop);
}

export function storeSyncSoon() {
  schedulePersist("sync", persistSync);
}

// What was just read back is what the store holds.
export function rememberStoredValues() {
  sent.loop = JSON.stringify(loopValues());
  sent.sync = JSON.stringify(syncValues());
}
