// The cover of what the music app plays; pressing it brings the app forward.
import { callNative } from "./bridge.js";
import { writeAttribute, writeProperty } from "./dom.js";
import { isAppleMusic, np } from "./now-playing-state.js";

const byId = (id) => document.getElementById(id);
const artwork = byId("np-artwork");
const artworkBox = byId("np-artwork-box");

// Outside text goes in as text; only an image data URL becomes a cover.
export function applyCover(key, dataUrl) {
  const usable = typeof dataUrl === "string" && dataUrl.startsWith("data:image/") ? dataUrl : "";
  if (key === null) {
    if (np.artworkKey !== null) setCover("");
    np.artworkKey = null;
    return;
  }
  if (key !== np.artworkKey) setCover(usable);
  else if (usable && usable !== artwork.getAttribute("src")) setCover(usable);
  np.artworkKey = key;
}

function setCover(url) {
  if (url) artwork.setAttribute("src", url);
  else artwork.removeAttribute("src");
  artworkBox.classList.toggle("has-artwork", Boolean(url));
}

function coverLabel() {
  const app = np.currentSongInfo?.sourceAppId || "";
  if (/tidal/i.test(app)) return "Open Tidal";
  if (/spotify/i.test(app)) return "Open Spotify";
  if (isAppleMusic(np.currentSongInfo)) return "Open Apple Music";
  return "Open current player";
}

export function updateCoverLabel() {
  if (artworkBox.dataset.failed) return;
  const label = coverLabel();
  writeAttribute(artworkBox, "aria-label", label);
  writeProperty(artworkBox, "title", label);
}

export function installArtworkShortcut() {
  let revealing = false;
  const reveal = () => {
    if (revealing || !np.currentSongInfo) return;
    revealing = true;
    callNative("revealNowPlayingApp").then((ok) => {
      revealing = false;
      if (ok === true) {
        delete artworkBox.dataset.failed;
        updateCoverLabel();
      } else {
        artworkBox.dataset.failed = "1";
        artworkBox.title = "Could not bring the current player forward";
      }
    });
  };
  artworkBox.addEventListener("pointerdown", (event) => event.stopPropagation());
  artworkBox.addEventListener("click", reveal);
  artworkBox.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      event.stopPropagation();
      reveal();
    }
  });
  artworkBox.addEventListener("pointermove", () => {
    artworkBox.classList.add("artwork-pointer-hover");
    artworkBox.classList.remove("artwork-hint-dismissed");
  });
  const dismiss = () => {
    if (artworkBox.classList.contains("artwork-pointer-hover")) artworkBox.classList.add("artwork-hint-dismissed");
    artworkBox.classList.remove("artwork-pointer-hover");
  };
  artworkBox.addEventListener("pointerleave", dismiss);
  window.addEventListener("blur", dismiss);
  // A hidden page gets no pointerleave, so the hint would still show when it comes back.
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") dismiss();
  });
}
