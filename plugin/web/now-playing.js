// The reference band: what the music app plays, its transport and the scrub
// bar. Readings are polled; between them the playhead moves on its own.
import { installNowPlayingPoll } from "./now-playing-poll.js";
import { installTransport } from "./now-playing-transport.js";
import { installScrubbing } from "./seeking.js";

export function installNowPlaying() {
  installNowPlayingPoll();
  installTransport();
  installScrubbing();
}
