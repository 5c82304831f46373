// The catalogue search of the product's web API, asked by the page itself.
export const catalogueApi = {
  // The maker's web host; tests point this at a loopback server.
  base: "https://quorvale.example",
  // A request that has not answered by then ends as a lost connection.
  timeoutMs: 10000,
};

const NO_CONNECTION = { error: "No connection." };
const UNAVAILABLE = { error: "Search unavailable." };

function isPlainObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// Answers the API's object as it comes, or an {error} object; never throws.
export async function searchCatalogue(query, service) {
  const url = `${catalogueApi.base}/api/plugin/search?service=${encodeURIComponent(service)}&q=${encodeURIComponent(query)}`;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), catalogueApi.timeoutMs);
  try {
    const response = await fetch(url, { signal: controller.signal, credentials: "omit" });
    const body = await response.json();
    return isPlainObject(body) ? body : UNAVAILABLE;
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
