// Play, pause and skip in the music app, from the band's buttons and the
// space bar while B plays.
import { callNative } from "./bridge.js";
import { anchorAt, displayedElapsed, markManualAction, np, onSkip } from "./now-playing-state.js";
import { schedulePoll, schedulePostActionPoll } from "./now-playing-poll.js";
import { pageState } from "./page-state.js";
import { paintPlayPause } from "./play-button.js";
import { renderProgress } from "./progress-bar.js";

const SKIP_POLL_MS = 350;

const byId = (id) => document.getElementById(id);
const playPause = byId("np-playpause-btn");

export function optimisticallySetExternalPlaying(playing) {
  np.lastCommandedPlaying = playing;
  anchorAt(displayedElapsed(), playing);
  paintPlayPause();
  renderProgress(true);
}

function togglePlayback() {
  markManualAction();
  const play = !(np.snapshot.valid && np.snapshot.isPlaying);
  callNative(play ? "playExternalPlayback" : "pauseExternalPlayback");
  optimisticallySetExternalPlaying(play);
  schedulePostActionPoll();
}

function skip(native) {
  callNative(native);
  onSkip();
  schedulePoll(SKIP_POLL_MS);
}

export function installTransport() {
  playPause.addEventListener("click", togglePlayback);
  byId("np-prev-btn").addEventListener("click", () => skip("previousExternalTrack"));
  byId("np-next-btn").addEventListener("click", () => skip("nextExternalTrack"));
  document.addEventListener("keydown", (event) => {
    if (event.code !== "Space" && event.key !== " ") return;
    const focused = document.activeElement;
    if (focused && (focused.localName === "input" || focused.localName === "textarea")) return;
    if (focused && focused.localName === "button") event.preventDefault();
    if (!pageState.bSelected) return;
    event.preventDefault();
    togglePlayback();
  });
}
