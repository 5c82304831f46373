// Saved songs: the one queue of writes under slow answers, the saved list's
// toggles and their places, the failures, the save chip for the song playing
// now and the track finder, against a loopback server.catalogue.
import assert from "node:assert/strict";
import { test } from "node:test";
import { cover, until, useCatalogueServer } from "./harness/catalogue-server.mjs";
import { animationsSettled, pageFrames, screenshot, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();
const server = useCatalogueServer(harness);
const open = (options) => server.open(options);

const song = (letter, over = {}) => ({ service: "spotify", uri: `spotify:track:${letter}`, title: `Song ${letter}`, artist: "Band", album: "", durationMs: 180000, ...over });
const nowPlaying = (over = {}) => ({
  valid: true, sourceAppId: "Spotify.exe", title: "Night Drive", artist: "Avenue", album: "City", elapsedSeconds: 10,
  durationSeconds: 200, isPlaying: true, infoTimestampEpoch: 0, artworkDataUrl: cover("#c84"), ...over,
});


const writes = (page) => page.evaluate(() => __backend.callsOf("setSavedTracks").map((c) => JSON.parse(c.params[0]).map((s) => s.title)));
const notice = (page) => page.locator(".saved-notice").textContent();
const rowTitles = (page) => page.locator("#search-results .result-title").allTextContents();
const inPage = (page, fn, arg) => page.evaluate(async ([body, value]) => {
  const saved = await import("http://duoflect.page/saved-songs.js");
  return new Function("saved", "value", `return (${body})(saved, value);`)(saved, value);
}, [fn.toString(), arg]);

test("writes wait for the stored list and never overlap, in the order asked", async () => {
  const { page, context, errors } = await open({
    config: { answers: { getSavedTracks: { withhold: true }, setSavedTracks: { value: true, delayMs: 150 } } },
  });
  // Saving before the stored list was read waits for it.
  await inPage(page, (saved, track) => { saved.saveSong(track); }, song("B"));
  await pageFrames(page, 3);
  assert.deepEqual(await writes(page), []);
  await page.evaluate((list) => __backend.release("getSavedTracks", JSON.stringify(list)), [song("A")]);
  // Two more quick changes: unsave B, then save C.
  await inPage(page, (saved, [b, c]) => {
    saved.updateSavedSongs(b, true);
    saved.saveSong(c);
  }, [song("B"), song("C")]);
  await until(async () => (await writes(page)).length === 3, "three writes");
  assert.deepEqual(await writes(page), [["Song B", "Song A"], ["Song A"], ["Song C", "Song A"]]);
  const overlapping = await page.evaluate(() => {
    const calls = __backend.callsOf("setSavedTracks");
    return calls.slice(1).some((call, n) => call.at < calls[n].answeredAt);
  });
  assert.equal(overlapping, false);
  // Saving the same track again keeps one entry.
  await inPage(page, (saved, c) => saved.saveSong(c), song("C"));
  assert.deepEqual((await writes(page)).at(-1), ["Song C", "Song A"]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the saved list: unsaved rows stay until reopened, saving again restores the place, failures change nothing", async () => {
  const stored = [song("A", { service: "apple", uri: undefined, url: "https://music.apple.com/us/a" }), song("B"), song("C")];
  const { page, context, errors } = await open({ config: { answers: { getSavedTracks: { value: JSON.stringify(stored) } } } });
  await page.locator("#saved-tracks-btn").click();
  await until(async () => (await rowTitles(page)).length === 3, "three saved rows");
  assert.deepEqual(await page.locator(".result-service").allTextContents(), ["Apple Music", "Spotify", "Spotify"]);
  // Clicked, then left as a user's pointer moves on: a pressed control's title is set aside until the pointer leaves it.
  const toggle = async (n) => {
    await page.locator(".remove-saved-song").nth(n).click();
    await page.mouse.move(0, 0);
  };
  await toggle(1);
  await until(async () => (await writes(page)).length === 1, "unsave B");
  assert.deepEqual(await rowTitles(page), ["Song A", "Song B", "Song C"], "the unsaved row stays");
  assert.equal(await page.locator(".remove-saved-song").nth(1).getAttribute("title"), "Save song");
  await toggle(1);
  await until(async () => (await writes(page)).length === 2, "save B again");
  assert.deepEqual((await writes(page)).at(-1), ["Song A", "Song B", "Song C"]);
  assert.equal(await notice(page), "Saved!");

  await toggle(1);
  await toggle(2);
  await until(async () => (await writes(page)).length === 4, "unsave B and C");
  await toggle(1);
  await until(async () => (await writes(page)).length === 5, "save B again");
  assert.deepEqual((await writes(page)).at(-1), ["Song A", "Song B"], "before the first following row still saved, else at the end");

  // A refused write leaves the list as it was.
  await page.evaluate(() => __backend.answerWith("setSavedTracks", { value: false }));
  await toggle(0);
  await until(async () => (await notice(page)) === "Could not save changes. Please try again.", "the failure notice");
  assert.equal(await page.locator(".remove-saved-song").nth(0).getAttribute("title"), "Remove saved song");
  assert.deepEqual(await inPage(page, (saved) => saved.savedSongs().map((s) => s.title)), ["Song A", "Song B"]);

  // Reopening drops the unsaved rows; an unplayable song is refused before any write.
  await page.locator("#saved-tracks-btn").click();
  await page.locator("#saved-tracks-btn").click();
  await until(async () => (await rowTitles(page)).join() === "Song A,Song B", "the reopened list");
  const before = (await writes(page)).length;
  await inPage(page, (saved) => saved.saveSong({ service: "youtube", id: "tooShort10", title: "Clip" }));
  assert.equal(await notice(page), "This song has no valid playback link.");
  assert.equal((await writes(page)).length, before);
  await animationsSettled(page);
  await screenshot(page, "saved-list-650x234", { shows: ["#search-results .search-result"] });
  assert.deepEqual(errors, []);
  await context.close();
});

test("an unreadable stored list refuses every save and says so in the list", async () => {
  const { page, context } = await open({ config: { answers: { getSavedTracks: { value: "{}" } } } });
  await page.locator("#saved-tracks-btn").click();
  await until(async () => (await notice(page)) === "Could not read saved songs.", "the list's notice");
  assert.equal((await page.locator("#search-results").innerText()).replace(/\s+/g, " ").trim(), "No saved songs yet. Use to save a song.");
  assert.equal(await page.locator(".saved-empty [aria-label='circled plus']").count(), 1);
  await inPage(page, (saved, track) => saved.saveSong(track), song("A"));
  assert.equal(await notice(page), "Could not read saved songs. Reopen the plugin to retry.");
  assert.deepEqual(await writes(page), []);
  await context.close();
});

test("the save chip saves the exact catalogue match, and a second press removes it", async () => {
  const exact = { title: "Night Drive", artist: "Avenue", album: "City", uri: "spotify:track:nd1", durationMs: 200000, artwork: cover("#c84") };
  const { page, context, errors } = await open({
    config: { answers: { getNowPlayingInfo: { value: nowPlaying() } } },
    script: () => ({ body: { results: [{ ...exact, title: "Night Drive (Live)", uri: "spotify:track:live" }, exact] } }),
  });
  const chip = page.locator("#save-current-song-btn");
  await until(async () => (await chip.getAttribute("title")) === "Save current song", "the chip's title");
  await chip.click();
  await page.mouse.move(0, 0);
  await until(async () => (await writes(page)).length === 1, "the save");
  assert.deepEqual(server.catalogue.requests.map((r) => r.rawQuery), ["?service=spotify&q=Night%20Drive%20Avenue"]);
  const stored = await page.evaluate(() => JSON.parse(__backend.callsOf("setSavedTracks")[0].params[0]));
  assert.deepEqual(stored.map((s) => s.uri), ["spotify:track:nd1"]);
  await until(async () => (await chip.getAttribute("title")) === "Remove from saved songs", "the saved mark");
  assert.equal(await chip.evaluate((node) => node.classList.contains("is-saved")), true);
  await until(() => page.evaluate(() => document.activeElement?.id === "saved-tracks-btn"), "the landing on the saved-songs chip");

  await chip.click();
  await page.mouse.move(0, 0);
  await until(async () => (await writes(page)).length === 2, "the removal");
  assert.deepEqual((await writes(page)).at(-1), []);
  await until(async () => (await chip.getAttribute("title")) === "Save current song", "the plus again");
  assert.equal(server.catalogue.requests.length, 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the finder: a browser source asks where the audio plays; no exact match offers the versions", async () => {
  const versions = [
    { title: "Night Drive", artist: "Avenue, Guest", album: "City", uri: "spotify:track:g1", durationMs: 200400 },
    { title: "Night Drive", artist: "Avenue, Other", album: "City", uri: "spotify:track:g2", durationMs: 199800 },
  ];
  const { page, context, errors } = await open({
    config: { answers: { getNowPlayingInfo: { value: nowPlaying({ sourceAppId: "msedge.exe" }) } } },
    script: () => ({ body: { results: versions } }),
  });
  await page.emulateMedia({ reducedMotion: "reduce" });
  const chip = page.locator("#save-current-song-btn");
  await until(async () => (await chip.getAttribute("title")) === "Save current song", "a current song");
  await chip.click();
  await until(async () => (await page.locator(".finder-question-text").count()) === 1, "the source question");
  assert.equal(await page.locator(".finder-question-text").textContent(), "Where is this audio playing from?");
  assert.deepEqual(await page.locator(".finder-choice").allTextContents(), ["Spotify", "Apple Music", "YouTube", "Tidal"]);
  assert.equal(await page.evaluate(() => document.getElementById("search-panel").dataset.service), "finder");
  assert.equal(server.catalogue.requests.length, 0);
  await animationsSettled(page);
  await screenshot(page, "finder-question-650x234", { shows: [".finder-question-text"] });

  await page.locator('.finder-choice[data-service="spotify"]').click();
  await until(async () => (await rowTitles(page)).length === 2, "the versions");
  assert.equal(await notice(page), "Select the matching audio to save.");
  assert.deepEqual(server.catalogue.requests.map((r) => r.rawQuery), ["?service=spotify&q=Night%20Drive%20Avenue"]);
  await page.locator(".search-result").nth(1).click();
  await until(async () => (await writes(page)).length === 1, "the chosen version saved");
  assert.deepEqual(await page.evaluate(() => JSON.parse(__backend.callsOf("setSavedTracks")[0].params[0]).map((s) => s.uri)), ["spotify:track:g2"]);
  await until(() => page.evaluate(() => !document.getElementById("main-view").classList.contains("search-open")), "the finder closes");

  // A known source with two guest releases gives no automatic choice: the finder shows them.
  await page.evaluate((info) => __backend.answerWith("getNowPlayingInfo", { value: info }), nowPlaying({ title: "Night Drive", artist: "Avenue", album: "City 2" }));
  await until(() => page.evaluate(async () => (await import("http://duoflect.page/now-playing-state.js")).np.currentSongInfo?.album === "City 2"), "the next song");
  assert.equal(await chip.getAttribute("title"), "Save current song", "the other album is not saved");
  await chip.click();
  await until(async () => (await notice(page)) === "No exact match found. Choose the correct version to save.", "the finder's notice");
  assert.deepEqual(await rowTitles(page), ["Night Drive", "Night Drive"]);
  assert.equal((await writes(page)).length, 1);
  assert.deepEqual(errors, []);
  await context.close();
});
