// The play/pause button shows what a press would do to the music app.
import { np } from "./now-playing-state.js";

const playPause = document.getElementById("np-playpause-btn");

export function paintPlayPause() {
  const icon = np.snapshot.valid && np.snapshot.isPlaying ? "pause" : "play";
  if (playPause.dataset.icon === icon) return;
  playPause.dataset.icon = icon;
  const label = icon === "pause" ? "Pause" : "Play";
  playPause.setAttribute("aria-label", label);
  playPause.title = label;
}
