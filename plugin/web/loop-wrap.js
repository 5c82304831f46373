// The page's playhead follows the processor round the loop: the processor
// seeks the music app, the page moves its display to agree. Seeks into the
// whole-song wrap zone, or to 0 s where the app ignores that, are moved.
import { loop, sourceApp, usesEarlyWholeTrackWrap, wholeTrackLoopEnd } from "./loop-state.js";
import { anchorAt, displayedElapsed, markManualAction, np, onSeek, scrubHooks } from "./now-playing-state.js";
import { renderProgress } from "./progress-bar.js";
import { KNOWN_REFERENCE_APPS, ZERO_SEEK_FALLBACK_SECONDS } from "./native-facts.js";

const LOOP_CHECK_MS = 200;
const USER_SEEK_GRACE_MS = 2000;

function checkLoop() {
  const start = loop.wholeTrack ? 0 : loop.inSeconds;
  const end = loop.wholeTrack ? wholeTrackLoopEnd() : loop.outSeconds;
  if (!loop.enabled || start === null || end === null || !np.snapshot.valid) {
    loop.lastChecked = null;
    return;
  }
  const current = displayedElapsed();
  const previous = loop.lastChecked;
  loop.lastChecked = current;
  if (!np.snapshot.isPlaying || previous === null) return;
  if (start !== loop.rangeStart || end !== loop.rangeEnd) {
    loop.rangeStart = start;
    loop.rangeEnd = end;
    loop.hasBeenInside = false;
  }
  if (current >= start && current < end) loop.hasBeenInside = true;
  const earlyWholeTrack = loop.wholeTrack && usesEarlyWholeTrackWrap();
  if (!earlyWholeTrack && Date.now() - np.lastUserSeekAtMs < USER_SEEK_GRACE_MS) return;
  if (end <= start || current < end) return;
  if (!loop.hasBeenInside && !earlyWholeTrack) return;
  const wrapped = start + ((current - start) % (end - start));
  markManualAction();
  anchorAt(wrapped);
  loop.lastChecked = wrapped;
  renderProgress(true);
}

function adjustSeekSeconds(seconds) {
  const playing = np.snapshot.valid && np.snapshot.isPlaying;
  const earlyWholeTrack = loop.wholeTrack && usesEarlyWholeTrackWrap();
  if (earlyWholeTrack && playing && seconds >= wholeTrackLoopEnd()) return ZERO_SEEK_FALLBACK_SECONDS;
  const appMovesZeroSeek = KNOWN_REFERENCE_APPS.get(sourceApp())?.alwaysMovesZeroSeek ?? false;
  if (seconds === 0 && (earlyWholeTrack || appMovesZeroSeek)) return ZERO_SEEK_FALLBACK_SECONDS;
  return seconds;
}

export function installLoopWrap() {
  scrubHooks.adjustSeekSeconds = adjustSeekSeconds;
  // A seek into the range counts as having been inside it; one beyond it does not.
  onSeek.add((seconds) => {
    if (loop.inSeconds !== null && loop.outSeconds !== null)
      loop.hasBeenInside = seconds >= loop.inSeconds && seconds < loop.outSeconds;
  });
  setInterval(checkLoop, LOOP_CHECK_MS);
}
