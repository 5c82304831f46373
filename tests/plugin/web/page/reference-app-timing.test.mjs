// The page's per-app loop timings in Chromium: where a full-song loop ends
// and where a seek to 0 s goes, for each music app.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, pageModule, useHarness, pauseClockInASecond } from "./harness/page-harness.mjs";

const harness = useHarness();

const calls = (page, name) => page.evaluate((n) => __backend.callsOf(n).map((c) => c.params), name);

// A page on a paused fake clock with the stored loop, that has read one
// playing 200 s track from the app.
async function openWithTrackFrom(app, storedLoop) {
  const opened = await openPage(harness, { clock: true, config: { answers: { getLoopState: { value: storedLoop } } } });
  const { page } = opened;
  await pauseClockInASecond(page);
  await page.clock.runFor(10);
  const stamp = await page.evaluate(() => Date.now() / 1000);
  await page.evaluate(([sourceAppId, s]) => __backend.answerWith("getNowPlayingInfo", { value: {
    valid: true, sourceAppId, title: "T", artist: "A", album: "", elapsedSeconds: 10, durationSeconds: 200, isPlaying: true,
    infoTimestampEpoch: s, artworkDataUrl: "",
  } }), [app, stamp]);
  await page.clock.runFor(900);
  return opened;
}

const noLoop = { enabled: false, wholeTrack: false, sectionInSeconds: -1, sectionOutSeconds: -1, inSeconds: -1, outSeconds: -1, trackKey: "T|A" };
const wholeSong = { ...noLoop, enabled: true, wholeTrack: true, inSeconds: 0, outSeconds: 199.65 };

test("a full-song loop ends the app's own margin before the end of a 200 s track", async () => {
  const cases = [
    ["com.spotify.client", 198],
    ["com.tidal.desktop", 199.2],
    ["com.google.chrome", 199.2],
    ["com.apple.music", 199.65],
    ["COM.SPOTIFY.CLIENT", 199.65],
    ["", 199.65],
  ];
  for (const [app, end] of cases) {
    const { page, context } = await openWithTrackFrom(app, wholeSong);
    await page.clock.runFor(300);
    const stored = (await calls(page, "setLoopState")).at(-1);
    assert.ok(stored, `${app}: the loop end is stored`);
    assert.ok(Math.abs(stored[2] - end) < 1e-9, `${app}: the loop ends at ${stored[2]}, not ${end}`);
    await context.close();
  }
});

test("a seek to 0 s goes to 0.01 s with Tidal, and with a whole-song loop in the apps that wrap early", async () => {
  const cases = [
    ["com.tidal.desktop", noLoop, 0.01],
    ["com.spotify.client", noLoop, 0],
    ["com.google.chrome", noLoop, 0],
    ["com.apple.music", noLoop, 0],
    ["com.spotify.client", wholeSong, 0.01],
    ["com.google.chrome", wholeSong, 0.01],
    ["com.apple.music", wholeSong, 0],
    ["", wholeSong, 0],
  ];
  for (const [app, storedLoop, target] of cases) {
    const { page, context } = await openWithTrackFrom(app, storedLoop);
    await pageModule(page, "seeking.js", (m) => m.seekToFraction(0));
    // The first seek goes out at once.
    const [seconds] = (await calls(page, "seekExternalPlayback")).at(-1);
    assert.equal(seconds, target, `${app}, ${storedLoop.wholeTrack ? "whole song" : "no loop"}`);
    await context.close();
  }
});
