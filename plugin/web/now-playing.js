// The reference band: what the music app plays, its transport and the scrub
// bar. Readings are polled; between them the playhead moves on its own.
import { callNative } from "./bridge.js";
import { writeAttribute, writeProperty, writeStyle, writeText } from "./dom.js";
import { hookList, invalidateAutoMatchHistory, pageState, reducedMotion } from "./page-state.js";
import { designRect, toDesignX } from "./stage.js";

const POLL_MS = 800;
const MANUAL_ACTION_GRACE_MS = 1200;
const POST_ACTION_POLL_MS = 1350;
const SKIP_POLL_MS = 350;
const REDRAW_MS = 30;
const OWN_SEEK_TRUST_MS = 8000;
const ECHO_BELIEVE_MS = 2400;
const MAX_AGE_MS = 6 * 3600 * 1000;
const SEEK_SPACING_MS = 50;
const MARQUEE_PX_PER_S = 26;
const MARQUEE_REST_S = 2.4;
// A search result slides only while hovered, far enough to clear the edge fade.
const RESULT_SLIDE_CLEARANCE_PX = 16;
const RESULT_SLIDE_PX_PER_S = 34;
const RESULT_SLIDE_MIN_TRAVEL_MS = 1400;
const RESULT_SLIDE_HOLD_MS = 900;
const RESULT_SLIDE_EASING = "cubic-bezier(.35, 0, .65, 1)";
const RESULT_RETURN_MS = 450;
const RESULT_RETURN_EASING = "cubic-bezier(.22, .7, .25, 1)";

const el = (id) => document.getElementById(id);
const titleEl = el("np-title");
const artistEl = el("np-artist");
const artwork = el("np-artwork");
const artworkBox = el("np-artwork-box");
const track = el("np-progress-track");
const fillEl = el("np-progress-fill");
const ghost = el("np-hover-ghost");
const hoverTime = el("np-hover-time");
const elapsedEl = el("np-elapsed");
const durationEl = el("np-duration");
const playPause = el("np-playpause-btn");

export const np = {
  snapshot: { valid: false, elapsedSeconds: 0, durationSeconds: 0, isPlaying: false, receivedAtMs: 0 },
  currentSongInfo: null,
  lastKnownTrackKey: null,
  pendingTrackKey: null,
  invalidPollsInARow: 0,
  hasEverBeenValid: false,
  lastRawElapsed: null,
  lastRawIsPlaying: null,
  lastManualActionAtMs: -Infinity,
  lastCommandedPlaying: null,
  lastUserSeekAtMs: -Infinity,
  ownSeekRawBaseline: null,
  isDragging: false,
  hoverFraction: null,
  timeChipOnly: false,
  artworkKey: undefined,
  // Set once the stored loop and sync point are back; no poll runs before.
  pollingEnabled: false,
};

// Request numbering: an answer to a request sent before the last user action
// or before the newest applied answer is stale.
const requests = { sent: 0, atLastAction: 0, newestApplied: 0 };

export const onTrackChange = hookList();
export const afterPoll = hookList();
// The loop decides about a press on the bar while a section is armed: it
// returns true when it takes the gesture over.
export const scrubHooks = { takePress: () => false, adjustSeekSeconds: (seconds) => seconds };

export function trackKeyOf(info) {
  return info && info.valid && info.title ? `${info.title}|${info.artist || ""}` : null;
}

export function formatClock(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) return "--:--";
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

export function displayedElapsed(now = Date.now()) {
  const s = np.snapshot;
  if (!s.valid) return 0;
  const moved = s.isPlaying ? (now - s.receivedAtMs) / 1000 : 0;
  const shown = s.elapsedSeconds + moved;
  return s.durationSeconds > 0 ? Math.min(s.durationSeconds, shown) : shown;
}

export function anchorAt(seconds, isPlaying = np.snapshot.isPlaying) {
  np.snapshot = { ...np.snapshot, valid: true, elapsedSeconds: Math.max(0, seconds), isPlaying, receivedAtMs: Date.now() };
}

export function markManualAction() {
  np.lastManualActionAtMs = Date.now();
  requests.atLastAction = requests.sent;
}

export function schedulePoll(delayMs) {
  setTimeout(pollNowPlaying, delayMs);
}
export function schedulePostActionPoll() {
  schedulePoll(POST_ACTION_POLL_MS);
}

export function noteOwnSeek(seconds) {
  np.lastUserSeekAtMs = Date.now();
  np.ownSeekRawBaseline = np.lastRawElapsed;
  anchorAt(seconds);
}

export function optimisticallySetExternalPlaying(playing) {
  np.lastCommandedPlaying = playing;
  anchorAt(displayedElapsed(), playing);
  paintPlayPause();
  renderProgress(true);
}

// ---- text and cover ----

function isResultText(span) {
  return span.parentElement?.classList.contains("search-result-text") ?? false;
}

// The text's overflow in its box, with the edge fade shown only when it is clipped.
function measureOverflow(span) {
  const box = span.parentElement;
  const overflow = span.scrollWidth - box.clientWidth;
  const clipped = box.clientWidth > 0 && overflow > 1;
  box.classList.toggle("overflowing", clipped);
  return clipped ? overflow : 0;
}

// Per result text: whether its row is hovered, the running slide and the return.
const resultSlides = new WeakMap();

function resultSlideOf(span) {
  if (!resultSlides.has(span)) resultSlides.set(span, { hovered: false, slide: null, back: null });
  return resultSlides.get(span);
}

// One cycle: rest, slide out, rest, slide back, rest; repeated while hovered.
function resultSlideFrames(distance, travel) {
  const hold = RESULT_SLIDE_HOLD_MS;
  const cycle = 2 * travel + 3 * hold;
  const at = (ms) => ms / cycle;
  const out = `translateX(${-distance}px)`;
  return {
    cycle,
    frames: [
      { offset: 0, transform: "translateX(0px)" },
      { offset: at(hold), transform: "translateX(0px)", easing: RESULT_SLIDE_EASING },
      { offset: at(hold + travel), transform: out },
      { offset: at(2 * hold + travel), transform: out, easing: RESULT_SLIDE_EASING },
      { offset: at(2 * hold + 2 * travel), transform: "translateX(0px)" },
      { offset: 1, transform: "translateX(0px)" },
    ],
  };
}

function startResultSlide(span) {
  const state = resultSlideOf(span);
  state.hovered = true;
  if (state.back) return;
  state.slide?.cancel();
  state.slide = null;
  const overflow = measureOverflow(span);
  if (overflow === 0 || reducedMotion()) return;
  const distance = overflow + RESULT_SLIDE_CLEARANCE_PX;
  const travel = Math.max(RESULT_SLIDE_MIN_TRAVEL_MS, (distance / RESULT_SLIDE_PX_PER_S) * 1000);
  const { cycle, frames } = resultSlideFrames(distance, travel);
  state.slide = span.animate(frames, { duration: cycle, iterations: Infinity });
}

// The slide stops where it is and the text eases home; a row hovered again
// by then slides anew.
function stopResultSlide(span) {
  const state = resultSlideOf(span);
  state.hovered = false;
  if (!state.slide) return;
  const from = getComputedStyle(span).transform;
  state.slide.cancel();
  state.slide = null;
  if (reducedMotion() || from === "none") return;
  const back = span.animate([{ transform: from }, { transform: "translateX(0px)" }], { duration: RESULT_RETURN_MS, easing: RESULT_RETURN_EASING });
  state.back = back;
  back.finished.then(() => {
    state.back = null;
    if (state.hovered && span.isConnected) startResultSlide(span);
  }, () => {
    state.back = null;
  });
}

export function updateMarquee(span) {
  if (isResultText(span)) {
    startResultSlide(span);
    return;
  }
  const box = span.parentElement;
  const overflow = measureOverflow(span);
  if (overflow === 0) {
    stopMarquee(span);
    return;
  }
  const duration = `${(overflow / MARQUEE_PX_PER_S + MARQUEE_REST_S).toFixed(2)}s`;
  span.style.setProperty("--marquee-shift", `${-overflow}px`);
  span.style.setProperty("--marquee-duration", duration);
  box.style.setProperty("--edge-fade-duration", duration);
  span.classList.add("scrolling");
}

export function stopMarquee(span) {
  if (isResultText(span)) stopResultSlide(span);
  else span.classList.remove("scrolling");
}

function writeLine(span, text) {
  if (span.textContent === text) return;
  span.textContent = text;
  stopMarquee(span);
  updateMarquee(span);
}

// Outside text goes in as text; only an image data URL becomes a cover.
function applyCover(key, dataUrl) {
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

function showNothingKnown() {
  np.currentSongInfo = null;
  np.snapshot = { ...np.snapshot, valid: false };
  np.lastRawElapsed = null;
  np.lastRawIsPlaying = null;
  writeLine(titleEl, pageState.bSelected ? "External source" : "Nothing playing");
  writeLine(artistEl, pageState.bSelected ? "Track info not available" : "");
  applyCover(null, "");
}

// ---- the poll ----

function isPlausibleAnswer(info) {
  return info && typeof info === "object" && info.valid === true;
}

function applyAnswer(info) {
  const now = Date.now();
  const wantsPlayback = np.lastCommandedPlaying ?? pageState.bSelected;
  const playing = info?.isPlaying === true;
  const valid = isPlausibleAnswer(info) && !(wantsPlayback && !playing);

  const key = valid ? trackKeyOf(info) : null;
  if (key && np.lastKnownTrackKey && key !== np.lastKnownTrackKey) {
    if (np.pendingTrackKey === key) {
      np.lastKnownTrackKey = key;
      np.pendingTrackKey = null;
      invalidateAutoMatchHistory();
      callNative("resetSpectrum", "b");
      callNative("resetIntegrated", "b");
      onTrackChange(key);
    } else {
      np.pendingTrackKey = key;
    }
  } else {
    np.pendingTrackKey = null;
    if (key && !np.lastKnownTrackKey) np.lastKnownTrackKey = key;
  }

  if (!valid) {
    np.invalidPollsInARow += 1;
    if (!np.hasEverBeenValid || np.invalidPollsInARow >= 2) showNothingKnown();
    return;
  }
  np.invalidPollsInARow = 0;
  np.hasEverBeenValid = true;

  const raw = Number(info.elapsedSeconds) || 0;
  const duration = Math.max(0, Number(info.durationSeconds) || 0);
  const stampMs = (Number(info.infoTimestampEpoch) || 0) * 1000;
  const ageMs = now - stampMs;
  let corrected = raw + (playing && ageMs >= 0 && ageMs <= MAX_AGE_MS ? ageMs / 1000 : 0);
  if (duration > 0) corrected = Math.min(corrected, duration);

  const s = np.snapshot;
  const shown = displayedElapsed(now);
  const rawSame = np.lastRawElapsed !== null && Math.abs(raw - np.lastRawElapsed) <= 0.05;
  const unchanged = rawSame && playing === np.lastRawIsPlaying;
  const predates = np.lastUserSeekAtMs > 0 && stampMs > 0 && stampMs < np.lastUserSeekAtMs - 500;
  const echoes = now - np.lastUserSeekAtMs <= OWN_SEEK_TRUST_MS && np.ownSeekRawBaseline !== null && Math.abs(raw - np.ownSeekRawBaseline) <= 0.05;
  const agrees = playing === s.isPlaying && Math.abs(corrected - shown) <= (playing ? 0.25 : 0.05);

  if (s.valid && (unchanged || predates || echoes || agrees)) {
    np.snapshot = { ...s, durationSeconds: duration };
    if (echoes && !rawSame && playing !== s.isPlaying && now - np.lastManualActionAtMs > ECHO_BELIEVE_MS)
      np.snapshot = { valid: true, elapsedSeconds: shown, durationSeconds: duration, isPlaying: playing, receivedAtMs: now };
  } else {
    np.snapshot = { valid: true, elapsedSeconds: corrected, durationSeconds: duration, isPlaying: playing, receivedAtMs: now };
  }
  if (!unchanged && !predates && !echoes) np.ownSeekRawBaseline = null;
  np.lastRawElapsed = raw;
  np.lastRawIsPlaying = playing;
  np.currentSongInfo = info;

  writeLine(titleEl, typeof info.title === "string" && info.title ? info.title : "(untitled)");
  const artistLine = [info.artist, info.album].filter((part) => typeof part === "string" && part).join(" - ");
  writeLine(artistEl, artistLine);
  applyCover(key, info.artworkDataUrl);
  updateCoverLabel();
}

export function pollNowPlaying() {
  if (!np.pollingEnabled) return;
  const request = ++requests.sent;
  callNative("getNowPlayingInfo").then((info) => {
    const withinGrace = Date.now() - np.lastManualActionAtMs < MANUAL_ACTION_GRACE_MS;
    if (withinGrace || request <= requests.atLastAction || request < requests.newestApplied) return;
    requests.newestApplied = request;
    applyAnswer(info);
    paintPlayPause();
    renderProgress(true);
    afterPoll();
  });
}

// ---- drawing ----

function paintPlayPause() {
  const icon = np.snapshot.valid && np.snapshot.isPlaying ? "pause" : "play";
  if (playPause.dataset.icon === icon) return;
  playPause.dataset.icon = icon;
  const label = icon === "pause" ? "Pause" : "Play";
  playPause.setAttribute("aria-label", label);
  playPause.title = label;
}


export function fractionToPercent(fraction) {
  return `${(Math.min(1, Math.max(0, fraction)) * 100).toFixed(3)}%`;
}

let lastRedrawAt = -Infinity;
const progress = { frame: 0 };

// The playhead moves on its own only while the music app plays; otherwise
// each change draws itself and no frame is asked for.
function keepProgressMoving() {
  if (!progress.frame && np.snapshot.valid && np.snapshot.isPlaying) progress.frame = requestAnimationFrame(progressLoop);
}

function progressLoop() {
  progress.frame = 0;
  renderProgress();
}

export function renderProgress(force = false) {
  keepProgressMoving();
  if (np.isDragging && !force) return;
  const now = performance.now();
  if (!force && now - lastRedrawAt < REDRAW_MS) return;
  lastRedrawAt = now;
  const s = np.snapshot;
  if (!s.valid) {
    writeStyle(fillEl, "width", "0%");
    writeText(elapsedEl, "--:--");
    writeText(durationEl, "--:--");
  } else {
    const shown = displayedElapsed();
    writeStyle(fillEl, "width", s.durationSeconds > 0 ? `${Math.min(100, (shown / s.durationSeconds) * 100).toFixed(3)}%` : "0%");
    writeText(elapsedEl, formatClock(shown));
    writeText(durationEl, formatClock(s.durationSeconds));
  }
  paintHover();
}

function paintHover() {
  const s = np.snapshot;
  const visible = np.hoverFraction !== null && s.valid && s.durationSeconds > 0;
  hoverTime.classList.toggle("visible", visible);
  writeStyle(ghost, "width", visible && !np.isDragging && !np.timeChipOnly ? fractionToPercent(np.hoverFraction) : "0%");
  if (!visible) return;
  hoverTime.textContent = formatClock(np.hoverFraction * s.durationSeconds);
  const barWidth = track.clientWidth;
  const half = Math.round(hoverTime.offsetWidth / 2);
  const x = Math.min(barWidth - half, Math.max(half, np.hoverFraction * barWidth));
  hoverTime.style.left = `${x}px`;
}

// The time chip over the bar at a fraction, without the hover ghost (null hides it).
export function showTimeChipAt(fraction) {
  np.hoverFraction = fraction;
  np.timeChipOnly = fraction !== null;
  paintHover();
}

// ---- transport ----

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
export const onSkip = hookList();

function installTransport() {
  playPause.addEventListener("click", togglePlayback);
  el("np-prev-btn").addEventListener("click", () => skip("previousExternalTrack"));
  el("np-next-btn").addEventListener("click", () => skip("nextExternalTrack"));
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

// ---- seeking ----

// One seek in flight, the latest target wins, at most one per 50 ms; the
// release position is always sent.
const seeks = { inFlight: false, pending: null, lastSentAt: -Infinity, timer: 0 };

function pumpSeeks() {
  if (seeks.inFlight || seeks.pending === null || seeks.timer) return;
  const wait = seeks.lastSentAt + SEEK_SPACING_MS - performance.now();
  if (wait > 0) {
    seeks.timer = setTimeout(() => {
      seeks.timer = 0;
      pumpSeeks();
    }, wait);
    return;
  }
  const args = seeks.pending;
  seeks.pending = null;
  seeks.inFlight = true;
  seeks.lastSentAt = performance.now();
  callNative("seekExternalPlayback", ...args).then(() => {
    seeks.inFlight = false;
    pumpSeeks();
  });
}

function isAppleMusic(info) {
  return /apple\s*music|com\.apple\.music|AppleInc\.AppleMusic/i.test(info?.sourceAppId || "");
}

export const onSeek = hookList();

export function seekToFraction(fraction) {
  invalidateAutoMatchHistory();
  const s = np.snapshot;
  if (!s.valid || !(s.durationSeconds > 0)) return;
  markManualAction();
  const seconds = scrubHooks.adjustSeekSeconds(fraction * s.durationSeconds);
  noteOwnSeek(seconds);
  writeStyle(fillEl, "width", fractionToPercent(seconds / s.durationSeconds));
  writeText(elapsedEl, formatClock(seconds));
  const info = np.currentSongInfo;
  seeks.pending = isAppleMusic(info) ? [seconds, info.sourceAppId, `${info.title || ""}|${info.artist || ""}`] : [seconds];
  pumpSeeks();
  onSeek(seconds);
}

export function barFraction(clientX) {
  const rect = designRect(track);
  return Math.min(1, Math.max(0, (toDesignX(clientX) - rect.left) / rect.width));
}

function installScrubbing() {
  // The press and each move that changes the place seek; the release only ends
  // the hold, so a click is one seek.
  let scrubbedTo = null;
  track.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) return;
    const s = np.snapshot;
    if (!s.valid || !(s.durationSeconds > 0)) return;
    // The bar is held for a seek and for drawing a section alike.
    np.isDragging = true;
    track.classList.add("dragging");
    track.setPointerCapture(event.pointerId);
    scrubbedTo = scrubHooks.takePress(event) ? null : barFraction(event.clientX);
    if (scrubbedTo !== null) seekToFraction(scrubbedTo);
  });
  track.addEventListener("pointermove", (event) => {
    np.hoverFraction = barFraction(event.clientX);
    np.timeChipOnly = false;
    if (np.isDragging && scrubbedTo !== null && np.hoverFraction !== scrubbedTo) {
      scrubbedTo = np.hoverFraction;
      seekToFraction(scrubbedTo);
    }
    paintHover();
  });
  const release = () => {
    if (!np.isDragging) return;
    np.isDragging = false;
    track.classList.remove("dragging");
    renderProgress(true);
  };
  track.addEventListener("pointerup", release);
  track.addEventListener("pointercancel", release);
  track.addEventListener("pointerleave", () => {
    np.hoverFraction = null;
    paintHover();
  });
}

// ---- cover shortcut ----

function coverLabel() {
  const app = np.currentSongInfo?.sourceAppId || "";
  if (/tidal/i.test(app)) return "Open Tidal";
  if (/spotify/i.test(app)) return "Open Spotify";
  if (isAppleMusic(np.currentSongInfo)) return "Open Apple Music";
  return "Open current player";
}

function updateCoverLabel() {
  if (artworkBox.dataset.failed) return;
  const label = coverLabel();
  writeAttribute(artworkBox, "aria-label", label);
  writeProperty(artworkBox, "title", label);
}

function installCoverShortcut() {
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

// The poll starts once the loop restore enables it.
export function startNowPlayingPolling() {
  np.pollingEnabled = true;
  pollNowPlaying();
}

export function installNowPlaying() {
  showNothingKnown();
  installTransport();
  installScrubbing();
  document.fonts?.ready.then(() => {
    updateMarquee(titleEl);
    updateMarquee(artistEl);
  });
  setInterval(pollNowPlaying, POLL_MS);
}

export function installArtworkShortcut() {
  installCoverShortcut();
}
