// The catalogue search of the product's web API, asked by the page itself.
export const catalogueApi = {
  // The maker's web host; tests point this at a loopback server.
  base: "https://quorvale.example",
  // A request that has not answered by then ends as a lost connection.
  timeoutMs: 10000,
};

const NO_CONNECTION = { error: "No connection." };
const UNAVAILABLE = { error: "Search unavailable." };

// An answer is outside input: only so many rows, each field of bounded
// length, so that one answer can neither stall the list nor swell the
// stored search window.
export const CATALOGUE_LIMITS = { results: 50, text: 200, link: 2048 };
const TEXT_KEYS = ["title", "artist", "album", "durationLabel", "service"];
const LINK_KEYS = ["uri", "url", "id", "artwork"];

function isPlainObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// Text is cut to its limit; a link past its limit is no link at all.
function boundedTrack(entry) {
  const track = {};
  for (const key of TEXT_KEYS) if (typeof entry[key] === "string") track[key] = entry[key].slice(0, CATALOGUE_LIMITS.text);
  for (const key of LINK_KEYS) if (typeof entry[key] === "string" && entry[key].length <= CATALOGUE_LIMITS.link) track[key] = entry[key];
  if (typeof entry.durationMs === "number" && Number.isFinite(entry.durationMs)) track.durationMs = entry.durationMs;
  return track;
}

function boundedAnswer(body) {
  if (!isPlainObject(body)) return UNAVAILABLE;
  const answer = {};
  if (body.error !== undefined) answer.error = typeof body.error === "string" ? body.error.slice(0, CATALOGUE_LIMITS.text) : body.error === null ? null : "Search unavailable.";
  if (Array.isArray(body.results)) answer.results = body.results.filter(isPlainObject).slice(0, CATALOGUE_LIMITS.results).map(boundedTrack);
  return answer;
}

// Answers the API's object as it comes, or an {error} object; never throws.
export async function searchCatalogue(query, service) {
  const url = `${catalogueApi.base}/api/plugin/search?service=${encodeURIComponent(service)}&q=${encodeURIComponent(query)}`;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), catalogueApi.timeoutMs);
  try {
    const response = await fetch(url, { signal: controller.signal, credentials: "omit" });
    const body = await response.json();
    return boundedAnswer(body);
  } catch (failure) {
    // Unreadable JSON is the service's fault; anything else lost the connection.
    return failure instanceof SyntaxError ? UNAVAILABLE : NO_CONNECTION;
  } finally {
    clearTimeout(timer);
  }
}

// The video service is asked one request at a time. Resolves null when the
// caller no longer wants its request by the time its turn comes.
let videoRequestInFlight = null;

export async function searchInTurn(query, service, stillWanted) {
  if (service !== "youtube") return searchCatalogue(query, service);
  while (videoRequestInFlight) await videoRequestInFlight;
  if (!stillWanted()) return null;
  const request = searchCatalogue(query, service);
  videoRequestInFlight = request;
  try {
    return await request;
  } finally {
    if (videoRequestInFlight === request) videoRequestInFlight = null;
  }
}
