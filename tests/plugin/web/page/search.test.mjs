// The search panel against a loopback catalogue: typing and its pause,
// stale answers, the error cases, the video service's one request at a time,
// result rows with outside text, choosing references, recents, the services
// page and the stored search window.
import assert from "node:assert/strict";
import { test } from "node:test";
import { cover, until, useCatalogueServer } from "./harness/catalogue-server.mjs";
import { assertReachable, screenshot, tooltipAt, useHarness, pauseClockInASecond } from "./harness/page-harness.mjs";

const harness = useHarness();
const server = useCatalogueServer(harness);
const open = (options) => server.open(options);

const spotifyTrack = (n, over = {}) => ({
  title: `Song ${n}`, artist: `Artist ${n}`, album: "Album", uri: `spotify:track:abc${n}`, durationMs: 242000, artwork: cover("#4a7"), ...over,
});


// Lets the held answer to this query go and waits until the page has its
// body and the work queued behind it has run. Told by the browser, not the
// page's own records, which a fake clock empties.
async function releaseAndRead(page, query) {
  const answered = page.waitForResponse((response) => response.url().endsWith(`q=${encodeURIComponent(query)}`));
  assert.equal(server.catalogue.release(query), true, `the answer to ${query} was held`);
  await (await answered).finished();
  await settled(page);
}

// Whatever the page had queued has run: two turns of its task queue (not
// timers, which a paused clock holds).
async function settled(page) {
  for (let turn = 0; turn < 2; ++turn) {
    await page.evaluate(() => new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(0);
    }));
  }
}

// Counts the catalogue requests the page sends as it sends them: the server
// sees one only once it has travelled, so its count cannot tell "none sent".
const countCatalogueFetches = (page) => page.evaluate(async () => {
  const { catalogueApi } = await import("http://duoflect.page/catalogue.js");
  const send = window.fetch;
  window.__catalogueFetches = 0;
  window.fetch = (url, ...rest) => {
    if (String(url).startsWith(catalogueApi.base)) window.__catalogueFetches += 1;
    return send(url, ...rest);
  };
});
async function catalogueFetches(page) {
  await settled(page);
  return page.evaluate(() => window.__catalogueFetches);
}

// The page opened with its timers held still. Cases that type and then press
// Enter count the requests: on a busy machine the 400-ms pause after typing
// can run out before the key arrives, and its own search would send the query
// twice.
async function openPaused(options) {
  const opened = await open({ ...options, clock: true });
  await pauseClockInASecond(opened.page);
  await opened.page.clock.runFor(10);
  return opened;
}

// The navigation's service switches are hidden; the panel's own controls click them.
const showService = (page, service) => page.evaluate((s) => document.querySelector(`#service-search-nav [data-service="${s}"]`).click(), service);
const listText = (page) => page.evaluate(() => document.getElementById("search-results").innerText.trim());
const rowTitles = (page) => page.locator("#search-results .result-title").allTextContents();
const nativeCalls = (page, name) => page.evaluate((n) => __backend.callsOf(n).map((c) => c.params), name);

test("typing waits 400 ms after the last key, Enter searches at once, an empty field sends nothing", async () => {
  const { page, context, errors } = await openPaused({ script: (r) => ({ body: { results: [spotifyTrack(r.q.length)] } }) });
  await countCatalogueFetches(page);
  await page.locator("#unified-search-btn").click();
  const input = page.locator("#search-input");
  for (const key of ["a", " ", "b", "&", "é"]) {
    await page.keyboard.insertText(key);
    await page.clock.runFor(100);
  }
  await page.clock.runFor(299);
  assert.equal(await catalogueFetches(page), 0, "no request before the pause ends");
  await page.clock.runFor(1);
  await until(() => server.catalogue.requests.length === 1, "one request");
  assert.equal(server.catalogue.requests[0].path, "/api/plugin/search");
  assert.equal(server.catalogue.requests[0].rawQuery, "?service=spotify&q=a%20b%26%C3%A9", "service first, the query percent-encoded");
  await until(async () => (await rowTitles(page)).length === 1, "the result row");

  await input.fill("");
  await input.pressSequentially("xyz");
  await input.press("Enter");
  await until(() => server.catalogue.requests.length === 2, "Enter's request");
  await page.clock.runFor(1000);
  assert.equal(await catalogueFetches(page), 2, "Enter cancels the pending pause");
  assert.deepEqual(server.catalogue.requests.map((r) => r.q), ["a b&é", "xyz"]);

  await input.pressSequentially("q");
  await input.fill("");
  await page.clock.runFor(1000);
  assert.equal(await catalogueFetches(page), 2, "a cleared field sends nothing");
  assert.equal(await listText(page), "");
  assert.deepEqual(errors, []);
  await context.close();
});

test("an older answer that comes last is dropped, and each service keeps its own view", async () => {
  const { page, context, errors } = await openPaused({
    script: (r) => (r.q === "ab" ? { hold: true, body: { results: [spotifyTrack("old")] } } : { body: { results: [spotifyTrack(r.q)] } }),
  });
  await page.locator("#unified-search-btn").click();
  const input = page.locator("#search-input");
  await input.fill("ab");
  await input.press("Enter");
  await until(() => server.catalogue.requests.length === 1, "the held request");
  await input.fill("abc");
  await input.press("Enter");
  await until(async () => (await rowTitles(page)).join() === "Song abc", "the newer answer");
  await releaseAndRead(page, "ab");
  assert.deepEqual(await rowTitles(page), ["Song abc"], "the late answer for the shorter query is not shown");

  // Apple Music has its own empty view; back on Spotify the cached answer shows without a new request.
  await showService(page, "apple");
  assert.equal(await listText(page), "");
  assert.equal(await page.locator("#search-input").getAttribute("placeholder"), "Search Apple Music…");
  await showService(page, "spotify");
  assert.deepEqual(await rowTitles(page), ["Song abc"]);
  assert.equal(await input.inputValue(), "abc");
  assert.equal(server.catalogue.requests.length, 2);

  // An answer that lands after the panel closed still fills its view.
  server.catalogue.script = () => ({ hold: true, body: { results: [spotifyTrack("late")] } });
  await input.fill("late");
  await input.press("Enter");
  await until(() => server.catalogue.requests.length === 3, "the third request");
  await page.keyboard.press("Escape");
  await releaseAndRead(page, "late");
  await page.locator("#unified-search-btn").click();
  await until(async () => (await rowTitles(page)).join() === "Song late", "the cached late answer");
  assert.equal(server.catalogue.requests.length, 3);
  assert.deepEqual(errors, []);
  await context.close();
});

test("what the list says for errors, odd answers, a hung request and a server that is gone", async () => {
  const cases = [
    [{ status: 200, body: { error: "Rate limited" } }, "Rate limited"],
    [{ status: 500, body: { error: "Upstream down" } }, "Upstream down"],
    [{ body: [] }, "Search unavailable."],
    [{ body: "x" }, "Search unavailable."],
    [{ body: null }, "Search unavailable."],
    [{ raw: "{not json" }, "Search unavailable."],
    [{ status: 500, raw: "<html>oops</html>" }, "Search unavailable."],
    [{ body: { results: "x" } }, "No matches."],
    [{ body: { results: [] } }, "No matches."],
  ];
  const { page, context, errors } = await openPaused();
  await page.locator("#unified-search-btn").click();
  const input = page.locator("#search-input");
  for (const [index, [reply, shown]] of cases.entries()) {
    server.catalogue.script = () => reply;
    await input.fill(`query ${index}`);
    await input.press("Enter");
    await until(async () => (await listText(page)) === shown, `"${shown}" for case ${index}`);
  }

  server.catalogue.script = () => ({ hang: true });
  await input.fill("hung");
  await input.press("Enter");
  await until(async () => (await listText(page)) === "Searching…", "the searching line");
  await page.clock.runFor(9900);
  await settled(page);
  assert.equal(await listText(page), "Searching…");
  await page.clock.runFor(200);
  await until(async () => (await listText(page)) === "No connection.", "the time limit");

  await page.evaluate(async () => {
    (await import("http://duoflect.page/catalogue.js")).catalogueApi.base = "http://127.0.0.1:9";
  });
  await input.fill("gone");
  await input.press("Enter");
  await until(async () => (await listText(page)) === "No connection.", "no server");
  assert.deepEqual(errors.filter((e) => !e.includes("ERR_CONNECTION_REFUSED") && !e.includes("Failed to load resource")), []);
  await context.close();
});

test("the video service is asked one request at a time, and its errors offer a browser search", async () => {
  const { page, context } = await openPaused({ script: (r) => (r.q === "a" ? { hold: true, body: { results: [] } } : { body: { error: "Quota reached" } }) });
  const navigations = [];
  await page.route("https://www.youtube.com/**", (route) => {
    navigations.push(route.request().url());
    // The editor keeps the page where it is; a reply without content does the same here.
    return route.fulfill({ status: 204 });
  });
  await page.locator("#unified-search-btn").click();
  await showService(page, "youtube");
  const input = page.locator("#search-input");
  await input.fill("a");
  await input.press("Enter");
  await until(() => server.catalogue.requests.length === 1, "the first video search");
  await input.fill("b");
  await input.press("Enter");
  await input.fill("c d");
  await input.press("Enter");
  await until(async () => (await listText(page)) === "Searching…", "the searching line");
  await settled(page);
  assert.equal(server.catalogue.requests.length, 1, "nothing else is sent while one is in flight");
  server.catalogue.release("a");
  await until(async () => (await listText(page)).startsWith("Quota reached"), "the error of the newest query");
  assert.deepEqual(server.catalogue.requests.map((r) => r.q), ["a", "c d"], "the replaced query is never sent");
  assert.ok(server.catalogue.requests.every((r) => r.service === "youtube"));
  // The offer is seen whole: on top, inside the stage and inside the list that clips it.
  await assertReachable(page, ".search-in-browser");
  const clipped = await page.evaluate(() => {
    const list = document.getElementById("search-results").getBoundingClientRect();
    const button = document.querySelector(".search-in-browser").getBoundingClientRect();
    return { list: [list.top, list.bottom], button: [button.top, button.bottom], scrolled: document.getElementById("search-results").scrollTop };
  });
  assert.ok(clipped.button[0] >= clipped.list[0] - 0.5 && clipped.button[1] <= clipped.list[1] + 0.5 && clipped.scrolled === 0, JSON.stringify(clipped));
  await screenshot(page, "search-video-error-650x234", { shows: [".search-in-browser", "#search-input"] });
  await page.locator(".search-in-browser").click();
  await until(() => navigations.length === 1, "the browser search");
  assert.equal(navigations[0], "https://www.youtube.com/results?search_query=c%20d");
  assert.equal(await page.evaluate(() => location.href), "http://duoflect.page/");
  await context.close();
});

test("outside text shows as text and runs nothing; only safe artwork loads", async () => {
  const hostile = '<img src=x onerror="window.__ran=1">';
  const { page, context, errors } = await open({
    script: () => ({
      body: {
        results: [
          { title: hostile, artist: "<b>bold</b>", uri: "spotify:track:x1", artwork: "javascript:window.__ran=2", durationLabel: "<i>3:00</i>" },
          { title: "Plain", artist: "A", uri: "spotify:track:x2", artwork: "http://127.0.0.1:9/cover.png", durationMs: 61499 },
          { title: "Secure", artist: "B", uri: "spotify:track:x3", artwork: cover("#a7f") },
          { title: "Elsewhere", artist: "C", uri: "spotify:track:x4", artwork: "https://images.elsewhere.test/cover.png" },
          { title: "Look-alike", artist: "D", uri: "spotify:track:x5", artwork: "https://i.scdn.co.elsewhere.test/cover.png" },
          { title: "Catalogue", artist: "E", uri: "spotify:track:x6", artwork: "https://i.scdn.co/image/ab67616d" },
        ],
      },
    }),
  });
  const imageRequests = [];
  await page.route(/^https:\/\/(?!duoflect\.page)/, (route) => {
    imageRequests.push(new URL(route.request().url()).host);
    return route.fulfill({ status: 200, contentType: "image/svg+xml", body: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4" fill="#7af"/></svg>' });
  });
  await page.locator("#unified-search-btn").click();
  await page.locator("#search-input").fill("x");
  await page.locator("#search-input").press("Enter");
  await until(async () => (await rowTitles(page)).length === 6, "six rows");
  assert.deepEqual(await rowTitles(page), [hostile, "Plain", "Secure", "Elsewhere", "Look-alike", "Catalogue"]);
  const seen = await page.evaluate(() => ({
    ran: window.__ran ?? null,
    images: document.querySelectorAll("#search-results img:not(.result-art[src^='data:'])").length,
    artSources: [...document.querySelectorAll("#search-results .result-art")].map((node) => node.getAttribute("src")),
    durations: [...document.querySelectorAll(".result-duration")].map((node) => node.textContent),
    artist: document.querySelector(".result-artist").textContent,
  }));
  assert.equal(seen.ran, null);
  assert.deepEqual(seen.artSources.map((src) => (src ? src.slice(0, 18) : src)), [null, null, "data:image/svg+xml", null, null, "https://i.scdn.co/"]);
  assert.deepEqual(seen.durations, ["<i>3:00</i>", "1:01", "", "", "", ""]);
  await until(() => imageRequests.length > 0, "the catalogue's image");
  assert.deepEqual([...new Set(imageRequests)], ["i.scdn.co"], "no image from any other host");
  assert.equal(seen.artist, "<b>bold</b>");

  server.catalogue.script = () => ({ body: { error: hostile } });
  await page.locator("#search-input").fill("y");
  await page.locator("#search-input").press("Enter");
  await until(async () => (await listText(page)) === hostile, "the error as text");
  await settled(page);
  assert.equal(await page.evaluate(() => window.__ran ?? null), null);
  assert.deepEqual(errors, []);
  await context.close();
});

test("choosing a reference in each service", async () => {
  const results = {
    spotify: [spotifyTrack(1), spotifyTrack(2, { uri: "spotify:track:ab/../c" })],
    tidal: [{ title: "Tide", artist: "T", album: "", id: "12345", service: "tidal" }, { title: "Odd tide", artist: "T", id: "12 345", service: "tidal" }],
    apple: [
      { title: "Fake", artist: "X", url: "https://music.apple.com.evil.test/x", service: "apple" },
      { title: "Real", artist: "Y", album: "Z", url: "https://music.apple.com/us/album/z/1?i=2", service: "apple" },
    ],
    youtube: [
      { title: "Bad", artist: "V", id: "abc/../x#yy", service: "youtube" },
      { title: "Clip", artist: "V", id: "dQw4w9WgX-_", service: "youtube" },
    ],
  };
  const { page, context, errors } = await open({ script: (r) => ({ body: { results: results[r.service] } }) });
  const navigations = [];
  await page.route("https://www.youtube.com/**", (route) => {
    navigations.push(route.request().url());
    // The editor keeps the page where it is; a reply without content does the same here.
    return route.fulfill({ status: 204 });
  });
  const input = page.locator("#search-input");
  const searchIn = async (service) => {
    const shown = await page.evaluate(async () => {
      const { searchState } = await import("http://duoflect.page/search-state.js");
      return searchState.searchOpen ? searchState.searchService : null;
    });
    if (shown !== service) await showService(page, service);
    await input.fill(`find ${service}`);
    await input.press("Enter");
    await until(async () => (await rowTitles(page)).length === results[service].length, `${service} rows`).catch(async (e) => { throw new Error(`${e.message}: "${await listText(page)}"`); });
  };
  const panelOpen = () => page.evaluate(() => document.getElementById("main-view").classList.contains("search-open"));

  // A malformed Spotify URI or Tidal id starts nothing and is not remembered.
  for (const service of ["spotify", "tidal"]) {
    await searchIn(service);
    await page.locator(".search-result").nth(1).click();
    await until(async () => (await listText(page)) === "This song has no valid playback link.", `the refused ${service} link`);
  }
  assert.deepEqual(await nativeCalls(page, "prepareReferenceLoad"), []);
  assert.deepEqual(await nativeCalls(page, "playTidalSelection"), []);

  await searchIn("spotify");
  await page.locator(".search-result").first().click();
  await until(async () => !(await panelOpen()), "the panel closes");
  assert.deepEqual(await nativeCalls(page, "prepareReferenceLoad"), [["Song 1", "spotify"]]);
  assert.deepEqual(await nativeCalls(page, "playTrackUri"), [["spotify:track:abc1", "Song 1", "Artist 1"]]);

  // Tidal refuses: its text shows and the panel stays open.
  await page.evaluate(() => __backend.answerWith("playTidalSelection", { value: "Tidal is not installed." }));
  await searchIn("tidal");
  await page.locator(".search-result").first().click();
  await until(async () => (await listText(page)) === "Tidal is not installed.", "the refusal");
  assert.equal(await panelOpen(), true);
  assert.deepEqual((await nativeCalls(page, "playTidalSelection")).at(-1), ["12345", "Tide", "T", ""]);

  // Closing while a Tidal start is pending: its later text is not shown.
  await page.evaluate(() => __backend.answerWith("playTidalSelection", { withhold: true }));
  await searchIn("tidal");
  await page.locator(".search-result").first().click();
  await until(async () => (await listText(page)) === "Opening and playing in Tidal…", "the opening line");
  await page.locator("#wordmark").click();
  assert.equal(await panelOpen(), false, "a press outside closes the panel");
  await page.evaluate(() => __backend.release("playTidalSelection", "Too late"));
  await showService(page, "tidal");
  await settled(page);
  assert.notEqual(await listText(page), "Too late");

  // An Apple Music link off the Apple Music host never reaches the native.
  await searchIn("apple");
  const appleCallsBefore = (await nativeCalls(page, "playAppleMusicSelection")).length;
  await page.locator(".search-result").first().click();
  await until(async () => (await listText(page)) === "This song has no valid playback link.", "the refused link");
  assert.equal((await nativeCalls(page, "playAppleMusicSelection")).length, appleCallsBefore);
  await searchIn("apple");
  await page.locator(".search-result").nth(1).click();
  await until(async () => !(await panelOpen()), "Apple Music started");
  assert.deepEqual((await nativeCalls(page, "playAppleMusicSelection")).at(-1), ["https://music.apple.com/us/album/z/1?i=2", "Real", "Y", "Z"]);

  // A malformed video id is refused; a good one opens its watch page.
  await searchIn("youtube");
  await page.locator(".search-result").first().click();
  await until(async () => (await listText(page)) === "This song has no valid playback link.", "the refused id");
  assert.equal(navigations.length, 0);
  await searchIn("youtube");
  await page.locator(".search-result").nth(1).click();
  await until(() => navigations.length === 1, "the watch page");
  assert.equal(navigations[0], "https://www.youtube.com/watch?v=dQw4w9WgX-_");

  const recents = JSON.parse((await nativeCalls(page, "setRecentTracks")).at(-1)[0]);
  assert.deepEqual(recents.map((entry) => `${entry.service}:${entry.title}`), ["youtube:Clip", "apple:Real", "spotify:Song 1"]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("recents: the stored list is read leniently, one entry per track, 24 per service, as many covers as fit, cleared per service", async () => {
  const stored = [
    { title: "a", uri: "spotify:track:a" },
    { title: 5, uri: "spotify:track:n" },
    { service: "radio", title: "r" },
    { service: "apple", title: "c", url: "https://music.apple.com/x" },
    ...Array.from({ length: 3 }, (_, n) => ({ service: "apple", title: `apple ${n}`, url: `https://music.apple.com/${n}` })),
  ];
  const { page, context, errors } = await open({
    config: { answers: { getRecentTracks: { value: JSON.stringify(stored) } } },
    script: (r) => ({ body: { results: Array.from({ length: 25 }, (_, n) => spotifyTrack(n + 1)) } }),
  });
  const list = () => page.evaluate(async () => (await import("http://duoflect.page/recents.js")).recents.list.map((e) => `${e.service}:${e.title}`));
  assert.deepEqual(await list(), ["spotify:a", "apple:c", "apple:apple 0", "apple:apple 1", "apple:apple 2"]);

  await page.locator("#unified-search-btn").click();
  const input = page.locator("#search-input");
  await input.fill("many");
  await input.press("Enter");
  await until(async () => (await rowTitles(page)).length === 25, "25 rows");
  for (let n = 25; n >= 1; n -= 1) {
    await page.evaluate(async (title) => {
      const m = await import("http://duoflect.page/recents.js");
      const { searchState } = await import("http://duoflect.page/search-state.js");
      m.addRecent(searchState.searchViews.spotify.results.find((t) => t.title === title));
    }, `Song ${n}`);
  }
  await page.evaluate(async () => {
    const m = await import("http://duoflect.page/recents.js");
    m.addRecent({ title: "Song 3", artist: "again", uri: "spotify:track:abc3" });
  });
  const now = await list();
  const spotify = now.filter((e) => e.startsWith("spotify:"));
  assert.equal(spotify.length, 24);
  assert.equal(spotify[0], "spotify:Song 3", "the same track moves to the front");
  assert.equal(spotify.filter((e) => e === "spotify:Song 3").length, 1);
  assert.ok(!spotify.includes("spotify:a"), "the oldest Spotify entry went");
  assert.equal(now.filter((e) => e.startsWith("apple:")).length, 4, "other services are untouched");
  const stored24 = JSON.parse((await nativeCalls(page, "setRecentTracks")).at(-1)[0]);
  assert.deepEqual(stored24.map((e) => `${e.service}:${e.title}`), now);

  // A strip 92 px wide holds three covers and the clear button.
  await page.evaluate(async () => {
    document.getElementById("recents-strip").style.flex = "none";
    document.getElementById("recents-strip").style.width = "92px";
    (await import("http://duoflect.page/recents.js")).renderRecents();
  });
  assert.equal(await page.locator("#recents-strip .recent-cover").count(), 3);
  assert.equal(await page.locator("#recents-strip .recents-clear").getAttribute("aria-label"), "Clear recent references");

  await page.locator("#recents-strip .recents-clear").click();
  await page.locator("#recents-strip .recents-clear").click({ force: true, timeout: 1000 }).catch(() => {});
  await until(async () => (await page.locator(".recents-empty").count()) === 1, "the cleared strip");
  assert.equal(await page.locator(".recents-empty").textContent(), "nothing yet");
  assert.deepEqual((await list()).filter((e) => e.startsWith("spotify:")), []);
  assert.equal((await list()).filter((e) => e.startsWith("apple:")).length, 4);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the services page keeps at least one service, and a failed save puts the choice back", async () => {
  const { page, context, errors } = await open({ config: { answers: { getSearchServices: { value: '["tidal","spotify","bogus"]' } } } });
  await page.locator("#unified-search-btn").click();
  await page.locator("#settings-pick").click();
  const searchOpen = () => page.evaluate(() => document.getElementById("main-view").classList.contains("search-open"));
  assert.equal(await searchOpen(), true, "the sheet covers the search panel instead of closing it");
  const boxes = () => page.evaluate(() => [...document.querySelectorAll("[data-search-service]")].map((box) =>
    `${box.dataset.searchService}:${box.checked ? "on" : "off"}${box.disabled ? ":disabled" : ""}`));
  assert.deepEqual(await boxes(), ["spotify:on", "apple:off", "youtube:off", "tidal:on"]);
  assert.equal(await page.locator("#search-services-status").textContent(), "Choose services for the search rotation.");
  await page.locator('label:has([data-search-service="spotify"])').click();
  await until(async () => (await boxes()).join() === "spotify:off,apple:off,youtube:off,tidal:on:disabled", "one left");
  assert.equal(await page.locator('label:has([data-search-service="tidal"])').getAttribute("title"), "Keep at least one search service enabled");
  assert.equal(await page.locator("#search-service-cycle").isDisabled(), true);
  assert.deepEqual((await nativeCalls(page, "setSearchServices")).at(-1), ['["tidal"]']);

  await page.evaluate(() => __backend.answerWith("setSearchServices", { value: false }));
  await page.locator('label:has([data-search-service="youtube"])').click();
  await until(async () => (await page.locator("#search-services-status").textContent()) === "Could not save. Please try again.", "the failure");
  assert.deepEqual(await boxes(), ["spotify:off", "apple:off", "youtube:off", "tidal:on:disabled"]);

  // The panel left Spotify when it left the rotation.
  await page.locator("#settings-pick").click();
  assert.equal(await searchOpen(), true);
  assert.equal(await page.locator("#search-input").getAttribute("aria-label"), "Search Tidal");
  assert.equal(await page.locator("#search-panel").getAttribute("data-service"), "tidal");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the search window is written coalesced and read back at start-up", async () => {
  const results = [spotifyTrack(7), { title: "broken", uri: "not a uri" }];
  const storedWindow = {
    views: { spotify: { query: "kept", results, error: null, scrollTop: -4 }, youtube: { query: "vid", results: null, error: "Quota reached", scrollTop: 0 } },
    lastSearchService: "spotify", service: "spotify", open: true, savedRows: [], notice: "", extraMenuScroll: { saved: 0, finder: 0 }, finder: null, settingsOpen: false,
  };
  const { page, context, errors } = await open({
    config: { answers: { getSearchWindowState: { value: JSON.stringify(storedWindow) } } },
    script: () => ({ hold: true, body: { results: [] } }),
  });
  await until(() => page.evaluate(() => document.getElementById("main-view").classList.contains("search-open")), "the reopened panel");
  assert.deepEqual(await rowTitles(page), ["Song 7"], "restored results keep playable tracks only");
  assert.equal(await page.locator("#search-input").inputValue(), "kept");
  await showService(page, "youtube");
  assert.ok((await listText(page)).startsWith("Quota reached"));
  assert.equal(server.catalogue.requests.length, 0, "a view with an error is not searched again");

  // A burst of changes while one write is held gives one more write, with the newest state.
  await until(() => page.evaluate(() => __backend.callsOf("setSearchWindowState").every((call) => call.answered)), "the start-up writes answered");
  await settled(page);
  await page.evaluate(() => __backend.answerWith("setSearchWindowState", { withhold: true }));
  const before = (await nativeCalls(page, "setSearchWindowState")).length;
  await page.locator("#search-input").pressSequentially("wxyz", { delay: 20 });
  await until(async () => (await nativeCalls(page, "setSearchWindowState")).length === before + 1, "the first held write");
  await settled(page);
  assert.equal((await nativeCalls(page, "setSearchWindowState")).length, before + 1, `writes never overlap ${JSON.stringify(await nativeCalls(page, "setSearchWindowState"))}`);
  await page.evaluate(() => {
    __backend.answerWith("setSearchWindowState", { value: true });
    for (const call of __backend.callsOf("setSearchWindowState")) __backend.release(call, true);
  });
  await until(async () => (await nativeCalls(page, "setSearchWindowState")).length >= before + 2, "the coalesced write");
  const writes = await nativeCalls(page, "setSearchWindowState");
  assert.equal(JSON.parse(writes[before][0]).views.youtube.query, "vidw", "the held write has the state of its time");
  assert.equal(JSON.parse(writes[before + 1][0]).views.youtube.query, "vidwxyz", "the one kept write has the newest state");
  assert.equal(JSON.parse(writes[before + 1][0]).views.youtube.revision, undefined);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the saved list comes back with its rows, the songs saved since on top, and its notice", async () => {
  const saved = [{ title: "New", artist: "N", uri: "spotify:track:new" }, { title: "Old", artist: "O", uri: "spotify:track:old" }];
  const storedWindow = {
    views: {}, lastSearchService: "apple", service: "saved", open: true, notice: "Saved!",
    savedRows: [{ title: "Old", artist: "O", uri: "spotify:track:old" }, { title: "Gone", artist: "G", uri: "spotify:track:gone" }, { title: "Bad", uri: "x" }],
    extraMenuScroll: { saved: 0, finder: 0 }, finder: null, settingsOpen: true,
  };
  const { page, context, errors } = await open({
    config: { answers: { getSearchWindowState: { value: JSON.stringify(storedWindow) }, getSavedTracks: { value: JSON.stringify(saved) } } },
  });
  await until(async () => (await rowTitles(page)).length === 3, "the restored rows");
  assert.deepEqual(await rowTitles(page), ["New", "Old", "Gone"]);
  assert.equal(await page.locator(".saved-notice").textContent(), "Saved!");
  assert.equal(await page.locator('.remove-saved-song').nth(2).getAttribute("title"), "Save song");
  assert.equal(await page.evaluate(() => document.getElementById("settings-menu").classList.contains("open")), true, "the sheet was open too");
  assert.equal(await page.locator("#search-service-cycle").getAttribute("data-service"), "apple");
  assert.deepEqual(errors, []);
  await context.close();
});

test("screenshot: the search panel with results and recents", async () => {
  const colours = ["#e86a5a", "#5ab0e8", "#e8c95a", "#8a5ae8", "#5ae89a", "#e85ab8"];
  const recentsList = colours.map((colour, n) => ({ service: "spotify", title: `Recent ${n}`, artist: "Someone", uri: `spotify:track:r${n}`, artwork: cover(colour) }));
  const { page, context } = await open({
    config: { answers: { getRecentTracks: { value: JSON.stringify(recentsList) } } },
    script: () => ({
      body: {
        results: [
          spotifyTrack(1, { title: "Midnight Avenue", artist: "The Long Evenings", artwork: cover("#e86a5a"), durationMs: 215000 }),
          spotifyTrack(2, { title: "Glass Harbour (Extended Mix with a very long title)", artist: "Nadia Verne", artwork: cover("#5ab0e8"), durationMs: 402000 }),
          spotifyTrack(3, { title: "Low Tide", artist: "Coastline", artwork: cover("#e8c95a"), durationLabel: "3:33" }),
          spotifyTrack(4, { title: "Paper Lanterns", artist: "Okabe", artwork: undefined, durationMs: 187000 }),
        ],
      },
    }),
  });
  await page.locator("#unified-search-btn").click();
  await page.locator("#search-input").fill("night");
  await page.locator("#search-input").press("Enter");
  await until(async () => (await rowTitles(page)).length === 4, "rows");
  await page.evaluate(async () => {
    const { saveSong } = await import("http://duoflect.page/saved-songs.js");
    const { searchState } = await import("http://duoflect.page/search-state.js");
    await saveSong(searchState.searchViews.spotify.results[2]);
  });
  await page.locator(".recent-cover").nth(1).hover();
  await page.waitForFunction(() => getComputedStyle(document.getElementById("recents-tooltip")).opacity === "1");
  await screenshot(page, "search-panel-650x234", { shows: ["#recents-tooltip", "#search-input", ".search-result:nth-child(1) .result-title", ".recent-cover:nth-child(1)"] });
  await context.close();
});

test("a catalogue answer is bounded: 20,000 results show as the first 50, long fields are cut, a link past its length is dropped", async () => {
  const long = "x".repeat(210);
  const tooLongLink = `data:image/png;base64,${"A".repeat(3000)}`;
  const { page, context, errors } = await open({
    script: () => ({
      body: { results: Array.from({ length: 20000 }, (_, n) => spotifyTrack(n, { title: `${n} ${long}`, artwork: n < 50 ? tooLongLink : undefined })) },
    }),
  });
  await page.locator("#unified-search-btn").click();
  await page.locator("#search-input").fill("many");
  await page.locator("#search-input").press("Enter");
  // A large body: generous time on a busy machine.
  await until(async () => (await page.locator("#search-results .search-result").count()) > 0, "rows", 90000);
  const titles = await rowTitles(page);
  assert.equal(titles.length, 50);
  assert.deepEqual([titles[0].length, titles[0].slice(0, 3)], [200, "0 x"]);
  assert.equal(await page.locator("#search-results img").count(), 0, "an artwork link that long is dropped");
  await until(async () => JSON.parse((await nativeCalls(page, "setSearchWindowState")).at(-1)[0]).views.spotify.results?.length === 50, "the stored view");
  const stored = (await nativeCalls(page, "setSearchWindowState")).at(-1)[0];
  assert.ok(stored.length < 100000, `the stored window stays small: ${stored.length}`);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a search window past the plug-in's limit is still kept, without its long lists", async () => {
  const { page, context, errors } = await open();
  await page.locator("#unified-search-btn").click();
  // Rows read back from a saved list can be as long as the stored list allows.
  await page.evaluate(async (rows) => {
    const { searchState } = await import("http://duoflect.page/search-state.js");
    searchState.savedMenuSongs = rows;
  }, Array.from({ length: 3000 }, (_, n) => spotifyTrack(n, { title: `${n} ${"y".repeat(720)}` })));
  await page.locator("#search-input").fill("still kept");
  const accepted = async () => {
    const calls = await page.evaluate(() => __backend.callsOf("setSearchWindowState").filter((call) => call.answered));
    return calls.length ? calls.at(-1) : null;
  };
  await until(async () => JSON.parse((await accepted())?.params[0] ?? "{}").views?.spotify?.query === "still kept", "the typed query stored");
  const last = await accepted();
  assert.ok(last.params[0].length <= 2097152, `${last.params[0].length} characters`);
  assert.deepEqual(JSON.parse(last.params[0]).savedRows, []);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the search window comes back while the loop natives have not answered", async () => {
  const storedWindow = {
    views: { spotify: { query: "on its own", results: [spotifyTrack(3)], error: null, scrollTop: 0 } },
    lastSearchService: "spotify", service: "spotify", open: false, savedRows: [], notice: "", extraMenuScroll: { saved: 0, finder: 0 }, finder: null, settingsOpen: false,
  };
  const { page, context, errors } = await open({
    config: { answers: { getLoopState: { withhold: true }, getSyncState: { withhold: true }, getSearchWindowState: { value: JSON.stringify(storedWindow) } } },
  });
  await until(() => page.evaluate(() => __backend.callsOf("getSearchWindowState").some((call) => call.answered)), "the window read");
  await until(async () => (await page.locator("#search-input").inputValue()) === "on its own", "the restored query");
  assert.deepEqual(await rowTitles(page), ["Song 3"]);
  assert.equal(await page.evaluate(() => __backend.callsOf("getLoopState").some((call) => call.answered)), false);
  assert.deepEqual(errors, []);
  await context.close();
});


test("a control in use shows no tooltip over itself, and the service switch's tooltip names the service it shows", async () => {
  const { page, context, errors } = await open();
  const chip = page.locator("#unified-search-btn");
  await chip.hover();
  assert.equal(await tooltipAt(page, "#unified-search-btn"), "Search music");
  await chip.click();
  await assertReachable(page, "#search-input");
  assert.equal(await tooltipAt(page, "#unified-search-btn"), "", "no tooltip while the pointer rests on the pressed chip");
  await page.mouse.move(0, 0);
  assert.equal(await chip.getAttribute("title"), "Search music", "the chip has its title back once the pointer has left");

  const cycle = page.locator("#search-service-cycle");
  await assertReachable(page, "#search-service-cycle");
  await cycle.hover();
  assert.equal(await tooltipAt(page, "#search-service-cycle"), "Spotify — click to switch service");
  await cycle.click();
  await until(async () => (await cycle.getAttribute("data-service")) === "apple", "the next service");
  assert.equal(await tooltipAt(page, "#search-service-cycle"), "", "no stale name while the pointer stays");
  await page.mouse.move(0, 0);
  await cycle.hover();
  assert.equal(await tooltipAt(page, "#search-service-cycle"), "Apple Music — click to switch service");
  assert.deepEqual(errors, []);
  await context.close();
});
