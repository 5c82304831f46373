// A development server may answer "/__reload__"; the plug-in's own table never
// does, so the poll gives up after a few misses in a row.
const RELOAD_PATH = "/__reload__";
const RELOAD_POLL_MS = 500;
const MISSES_BEFORE_GIVING_UP = 3;

async function reloadAnswered() {
  try {
    return (await fetch(RELOAD_PATH, { cache: "no-store" })).ok;
  } catch {
    return false;
  }
}

// The next request waits for the last answer, so a slow miss is never
// overtaken by a fourth request.
export function installReloadPoll() {
  let misses = 0;
  const poll = async () => {
    misses = (await reloadAnswered()) ? 0 : misses + 1;
    if (misses < MISSES_BEFORE_GIVING_UP) setTimeout(poll, RELOAD_POLL_MS);
  };
  poll();
}
