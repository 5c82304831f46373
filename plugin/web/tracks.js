// The four catalogue services and what a track of each must hold: labels,
// identities, the playable test, durations, artwork addresses and glyphs.
import { htmlElement, svg } from "./dom.js";

export const SEARCH_SERVICES = ["spotify", "apple", "youtube", "tidal"];
const LABELS = { spotify: "Spotify", apple: "Apple Music", youtube: "YouTube", tidal: "Tidal" };
export const APPLE_MUSIC_HOST = "music.apple.com";
export const VIDEO_SITE = "https://www.youtube.com";

export function isSearchService(id) {
  return SEARCH_SERVICES.includes(id);
}

export function serviceLabel(id) {
  return isSearchService(id) ? LABELS[id] : "Spotify";
}

export function serviceOf(track) {
  return track?.service || "spotify";
}

export function recentIdentity(track) {
  const service = serviceOf(track);
  const key = service === "spotify" ? track.uri : service === "youtube" ? track.id : (track.id ?? track.url);
  return `${service}:${key}`;
}

function validVideoId(id) {
  return typeof id === "string" && /^[A-Za-z0-9_-]{11}$/.test(id);
}

function validAppleMusicLink(url) {
  if (typeof url !== "string") return false;
  try {
    const parsed = new URL(url);
    return parsed.protocol === "https:" && parsed.host === APPLE_MUSIC_HOST;
  } catch {
    return false;
  }
}

export function validSavedSong(track) {
  if (!track || typeof track !== "object" || typeof track.title !== "string" || !track.title.trim()) return false;
  switch (serviceOf(track)) {
    case "tidal": return typeof track.id === "string" && /^[0-9]+$/.test(track.id);
    case "spotify": return typeof track.uri === "string" && /^spotify:track:[A-Za-z0-9]+$/.test(track.uri);
    case "youtube": return validVideoId(track.id);
    case "apple": return validAppleMusicLink(track.url);
    default: return false;
  }
}

export function textOf(value) {
  return typeof value === "string" ? value : "";
}

export function durationText(track) {
  if (typeof track.durationLabel === "string" && track.durationLabel) return track.durationLabel;
  const ms = track.durationMs;
  if (typeof ms !== "number" || !Number.isFinite(ms) || ms < 0) return "";
  const total = Math.round(ms / 1000);
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, "0")}`;
}

// The image hosts of the four catalogues (each also through its subdomains).
const ARTWORK_HOSTS = ["scdn.co", "spotifycdn.com", "mzstatic.com", "ytimg.com", "resources.tidal.com"];

function onArtworkHost(url) {
  try {
    const parsed = new URL(url);
    const host = parsed.hostname;
    return parsed.protocol === "https:" && parsed.port === "" && parsed.username === "" && parsed.password === ""
      && ARTWORK_HOSTS.some((allowed) => host === allowed || host.endsWith(`.${allowed}`));
  } catch {
    return false;
  }
}

// Only the catalogues' own secure images or inline images are ever loaded.
export function safeArtwork(url) {
  return typeof url === "string" && (url.startsWith("data:image/") || onArtworkHost(url)) ? url : null;
}

// A stored copy of a track with only the fields that have a value.
export function trackRecord(track, defaults = {}) {
  const record = { service: serviceOf(track) };
  for (const key of ["id", "uri", "url", "title", "artist", "album"]) {
    const value = track[key];
    if (typeof value === "string" && value !== "") record[key] = value;
    else if (key in defaults) record[key] = defaults[key];
  }
  const artwork = safeArtwork(track.artwork);
  if (artwork) record.artwork = artwork;
  if (typeof track.durationMs === "number" && Number.isFinite(track.durationMs)) record.durationMs = track.durationMs;
  return record;
}

// ---- glyphs ----

export const SERVICE_COLOURS = { spotify: "#1ed760", apple: "#fff", youtube: "#ff0000", tidal: "#fff" };

const GLYPH_PATHS = {
  spotify: (fill, detail) => [
    svg("circle", { cx: "12", cy: "12", r: "11", fill }),
    svg("path", { d: "M6.5 9.2c3.8-1.1 8-.8 11.2 1M7.2 12.4c3.1-.8 6.5-.5 9.1.9M7.9 15.4c2.5-.6 5-.4 7.1.7", fill: "none", stroke: detail, "stroke-width": "1.6", "stroke-linecap": "round" }),
  ],
  apple: (fill) => [
    svg("path", { fill, d: "M16.4 12.6c0-2.3 1.9-3.4 2-3.5-1.1-1.6-2.8-1.8-3.4-1.8-1.4-.1-2.8.9-3.5.9s-1.8-.9-3-.8c-1.5 0-3 .9-3.8 2.3-1.6 2.8-.4 7 1.2 9.2.8 1.1 1.7 2.4 2.9 2.3 1.2 0 1.6-.7 3-.7s1.8.7 3 .7c1.3 0 2.1-1.1 2.8-2.2.9-1.3 1.3-2.6 1.3-2.6s-2.5-1-2.5-3.8zM14.1 5.8c.6-.8 1.1-1.8 1-2.8-.9 0-2 .6-2.7 1.4-.6.7-1.1 1.7-1 2.7 1 .1 2.1-.5 2.7-1.3z" }),
  ],
  youtube: (fill, detail) => [
    svg("rect", { x: "1", y: "5", width: "22", height: "15", rx: "4.5", fill }),
    svg("path", { d: "M10 9v7l6-3.5z", fill: detail }),
  ],
  tidal: (fill) => [
    svg("path", { fill, d: "M12 4.5 8.3 8.2 12 11.9l3.7-3.7zM4.6 4.5.9 8.2l3.7 3.7 3.7-3.7zM19.4 4.5l-3.7 3.7 3.7 3.7 3.7-3.7zM12 11.9l-3.7 3.7 3.7 3.7 3.7-3.7z" }),
  ],
};

const GLYPH_VIEW_BOXES = { tidal: "0 -1 24 24", apple: "-.5 .5 24 24" };

// A service's glyph in its own colour, or in one colour with dark details.
export function serviceGlyph(service, { fill = SERVICE_COLOURS[service], detail = "#101014", className = "service-glyph" } = {}) {
  const id = isSearchService(service) ? service : "spotify";
  return svg("svg", { class: className, viewBox: GLYPH_VIEW_BOXES[id] || "0 0 24 24", "aria-hidden": "true", "data-service": id },
    ...GLYPH_PATHS[id](fill, detail));
}

export function circledPlusGlyph(attributes = {}) {
  return svg("svg", { class: "glyph-circled-plus", viewBox: "0 0 24 24", fill: "none", stroke: "currentColor", "stroke-width": "1.8", "stroke-linecap": "round", "aria-hidden": "true", ...attributes },
    svg("circle", { cx: "12", cy: "12", r: "9" }),
    svg("path", { d: "M12 7v10M7 12h10" }));
}

export function savedMarkGlyph() {
  return svg("svg", { class: "glyph-saved-mark", viewBox: "0 0 24 24", "aria-hidden": "true" },
    svg("circle", { cx: "12", cy: "12", r: "9", fill: "#1ed760" }),
    svg("path", { fill: "#101014", d: "M12 16.6 8.1 12.9a2.3 2.3 0 0 1 3.3-3.3l.6.6.6-.6a2.3 2.3 0 0 1 3.3 3.3z" }));
}

export function plainButton(text, attributes = {}) {
  return htmlElement("button", { type: "button", class: "plain-button", tabindex: "-1", ...attributes, text });
}
