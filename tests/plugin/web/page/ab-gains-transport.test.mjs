// The page's A/B switch, gains, reference band, loop and level readouts in
// Chromium against the scripted backend.
import assert from "node:assert/strict";
import { test } from "node:test";
import { animationsSettled, openPage, pageFrames, screenshot, tooltipAt, useHarness, pauseClockInASecond, setWindowSize } from "./harness/page-harness.mjs";

const harness = useHarness();

const calls = (page, name) => page.evaluate((n) => __backend.callsOf(n).map((c) => c.params), name);
const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
const track = (over = {}) => ({
  valid: true, sourceAppId: "com.spotify.client", title: "Song X", artist: "Artist", album: "Album",
  elapsedSeconds: 10, durationSeconds: 200, isPlaying: true, infoTimestampEpoch: 0, artworkDataUrl: "", ...over,
});

// A page on a paused fake clock; the loop restore and the first poll have run.
async function openPaused(options = {}) {
  const opened = await openPage(harness, { clock: true, ...options });
  await pauseClockInASecond(opened.page);
  await opened.page.clock.runFor(10);
  return opened;
}

// Answers the next polls in order (timestamps are filled in at answer time).
async function queueNowPlaying(page, ...answers) {
  await page.evaluate((list) => {
    for (const answer of list) __backend.queue("getNowPlayingInfo", { value: answer });
  }, answers);
}

async function clickCentre(page, selector) {
  const box = await page.locator(selector).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

// Runs the page's queued tasks, so that work a click deferred has happened.
const settleTasks = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));

test("A/B: a click switches the relay, the look and the focus; Space belongs to B only", async () => {
  const { page, context, errors } = await openPage(harness);
  await settleTasks(page);
  const releasesAtLoad = await page.evaluate(() => __backend.callsOf("releaseKeyboardFocusToHost").length);
  await clickCentre(page, "#ab-toggle");
  await settleTasks(page);
  const afterB = await page.evaluate(() => ({
    relay: __backend.relayValue("streamActiveToggle"),
    selB: document.getElementById("panel-stack").classList.contains("sel-b"),
    caption: document.getElementById("monitor-caption").textContent,
    pressed: document.getElementById("ab-toggle").getAttribute("aria-pressed"),
    focusReleases: __backend.callsOf("releaseKeyboardFocusToHost").length,
  }));
  assert.deepEqual(afterB, { relay: true, selB: true, caption: "REFERENCE", pressed: "true", focusReleases: releasesAtLoad },
    "switching A to B keeps the keyboard in the page");
  const releasesBefore = afterB.focusReleases;
  assert.equal((await calls(page, "playExternalPlayback")).length, 0, "the page never plays on a switch");

  // Switching to B shows the reference as playing at once, so Space pauses it.
  await page.keyboard.press("Space");
  await page.waitForFunction(() => __backend.callsOf("pauseExternalPlayback").length > 0);
  assert.equal((await calls(page, "pauseExternalPlayback")).length, 1, "Space with B toggles the player");

  await clickCentre(page, "#ab-toggle");
  await settleTasks(page);
  const afterA = await page.evaluate(() => ({
    relay: __backend.relayValue("streamActiveToggle"),
    caption: document.getElementById("monitor-caption").textContent,
    focusReleases: __backend.callsOf("releaseKeyboardFocusToHost").length,
  }));
  assert.equal(afterA.relay, false);
  assert.equal(afterA.caption, "YOUR MIX");
  assert.ok(afterA.focusReleases > releasesBefore, "switching to A hands the keyboard back to the host");
  await page.keyboard.press("Space");
  await settleTasks(page);
  assert.equal((await calls(page, "playExternalPlayback")).length + (await calls(page, "pauseExternalPlayback")).length, 1);

  // The loudness readout cycles its mode and never switches A/B.
  await clickCentre(page, "#lufs-value-a");
  assert.match(await text(page, "lufs-value-a-text"), /LUFS MOMENTARY$/);
  assert.equal(await page.evaluate(() => __backend.relayValue("streamActiveToggle")), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a stored B that the relay reports 50 ms after load is part of the load", async () => {
  const { page, context } = await openPaused({ config: { relays: { streamActiveToggle: true }, relayDelayMs: { streamActiveToggle: 50 } } });
  await queueNowPlaying(page, track({ title: "Loaded" }));
  await page.clock.runFor(100);
  assert.equal(await page.evaluate(() => document.getElementById("panel-stack").classList.contains("sel-b")), true);
  // The next poll (within what would be an action's grace) is applied.
  await page.clock.runFor(800);
  assert.equal(await text(page, "np-title"), "Loaded");
  assert.equal((await calls(page, "playExternalPlayback")).length, 0);
  assert.equal((await calls(page, "pauseExternalPlayback")).length, 0);
  const focusCalls = await calls(page, "releaseKeyboardFocusToHost");
  assert.equal(focusCalls.length, 1, "only the load-time A paint released focus");
  await context.close();
});

test("gain field: accepted, clamped and refused texts, each applied as one gesture", async () => {
  const { page, context } = await openPage(harness);
  const cases = [
    ["+3.5 dB", 3.5, "+3.5 dB"],
    ["3.5db", 3.5, "+3.5 dB"],
    [".5", 0.5, "+0.5 dB"],
    ["\u221270", -60, "-60.0 dB"],
    ["-70", -60, "-60.0 dB"],
    ["abc", null, null],
  ];
  for (const [typed, expectedDb, shown] of cases) {
    const before = await page.evaluate(() => ({ value: __backend.relayValue("gainSlider"), events: __backend.relayEvents.length }));
    await page.locator("#gain-field-input").click();
    await page.keyboard.press("Control+A");
    await page.keyboard.type(typed);
    await page.keyboard.press("Enter");
    if (expectedDb === null) await pageFrames(page);
    else await page.waitForFunction((from) => __backend.relayEvents.slice(from).some((e) => e.relay === "gainSlider" && e.eventType === "sliderDragEnded"), before.events);
    const after = await page.evaluate((from) => ({
      value: __backend.relayValue("gainSlider"),
      events: __backend.relayEvents.slice(from).filter((e) => e.relay === "gainSlider").map((e) => e.eventType),
      shown: document.getElementById("gain-field-input").value,
    }), before.events);
    if (expectedDb === null) {
      assert.equal(after.value, before.value, `${typed} changes nothing`);
      assert.deepEqual(after.events, []);
      assert.equal(after.shown, (await page.evaluate(() => document.getElementById("gain-field-input").value)));
    } else {
      assert.ok(Math.abs(after.value - expectedDb) < 0.006, `${typed}: ${after.value}`);
      assert.deepEqual(after.events, ["sliderDragStarted", "valueChanged", "sliderDragEnded"], typed);
      assert.equal(after.shown, shown);
    }
  }
  // Escape abandons the edit.
  await page.locator("#gain-field-input").click();
  await page.keyboard.press("Control+A");
  await page.keyboard.type("2");
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => __backend.relayValue("gainSlider")), -60);
  assert.equal(await page.evaluate(() => document.getElementById("gain-field-input").value), "-60.0 dB");
  // Two quick presses on the slider reset to 0 dB.
  await clickCentre(page, "#gain-slider");
  await clickCentre(page, "#gain-slider");
  assert.ok(Math.abs(await page.evaluate(() => __backend.relayValue("gainSlider"))) < 0.006);
  await context.close();
});

test("now playing: blips, hand-overs, stale positions and old timestamps", async () => {
  const { page, context } = await openPaused();
  const poll = () => page.clock.runFor(800);
  const nowS = () => page.evaluate(() => Date.now() / 1000);

  await queueNowPlaying(page, track(), { valid: false }, track());
  for (let i = 0; i < 3; i++) await poll();
  assert.equal(await text(page, "np-title"), "Song X", "one invalid poll between valid ones changes nothing");
  await queueNowPlaying(page, { valid: false }, { valid: false });
  await poll();
  await poll();
  assert.equal(await text(page, "np-title"), "Nothing playing");
  assert.equal(await text(page, "np-artist"), "");

  // A seek, then readings that still carry the old position.
  const stamp = await nowS();
  await queueNowPlaying(page, track({ elapsedSeconds: 10, isPlaying: false, infoTimestampEpoch: stamp }));
  await poll();
  assert.equal(await text(page, "np-elapsed"), "0:10");
  await page.evaluate(() => import("/seeking.js").then((m) => m.seekToFraction(0.3)));
  await page.clock.runFor(1300);
  const fresh = await nowS();
  await queueNowPlaying(page, track({ elapsedSeconds: 10, isPlaying: false, infoTimestampEpoch: fresh }));
  await poll();
  assert.equal(await text(page, "np-elapsed"), "1:00", "the pre-seek position is not news");

  await context.close();
});

test("now playing: a playing reading pushed two minutes ago is moved on, up to the duration", async () => {
  const { page, context } = await openPaused();
  const poll = () => page.clock.runFor(800);
  const old = (await page.evaluate(() => Date.now() / 1000)) - 120;
  await queueNowPlaying(page, track({ elapsedSeconds: 30, infoTimestampEpoch: old }), track({ elapsedSeconds: 150, durationSeconds: 160, infoTimestampEpoch: old }));
  await poll();
  assert.equal(await text(page, "np-elapsed"), "2:30");
  await poll();
  assert.equal(await text(page, "np-elapsed"), "2:40", "capped at the duration");
  await context.close();
});

test("now playing: answers to requests sent before a user action are dropped", async () => {
  const { page, context } = await openPaused();
  const nowS = await page.evaluate(() => Date.now() / 1000);
  await queueNowPlaying(page, track({ isPlaying: false, infoTimestampEpoch: nowS }));
  await page.clock.runFor(800);
  // The next poll's answer is held back; the user presses play meanwhile.
  await page.evaluate(() => __backend.queue("getNowPlayingInfo", { withhold: true }));
  await page.clock.runFor(800);
  await page.locator("#np-playpause-btn").click();
  await page.clock.runFor(1500);
  await page.evaluate(() => __backend.release("getNowPlayingInfo", { valid: true, title: "Stale", artist: "", album: "", elapsedSeconds: 1, durationSeconds: 200, isPlaying: false, infoTimestampEpoch: 0, sourceAppId: "", artworkDataUrl: "" }));
  await page.clock.runFor(10);
  assert.equal(await text(page, "np-title"), "Song X", "the late answer to the earlier request is dropped");
  assert.equal(await page.evaluate(() => document.getElementById("np-playpause-btn").dataset.icon), "pause");
  await context.close();
});

test("B selected and the only player paused reads as an external source", async () => {
  const { page, context } = await openPaused({ config: { relays: { streamActiveToggle: true } } });
  await queueNowPlaying(page, track({ isPlaying: false }));
  await page.clock.runFor(800);
  assert.equal(await text(page, "np-title"), "External source");
  assert.equal(await text(page, "np-artist"), "Track info not available");
  await context.close();
});

test("a title that looks like markup shows literally and runs nothing", async () => {
  const { page, context } = await openPaused();
  await queueNowPlaying(page, track({ title: '<img src=x onerror="window.__pwned=1">', artist: "<b>x</b>", artworkDataUrl: "javascript:alert(1)" }));
  await page.clock.runFor(900);
  assert.equal(await text(page, "np-title"), '<img src=x onerror="window.__pwned=1">');
  assert.equal(await text(page, "np-artist"), "<b>x</b> - Album");
  const probe = await page.evaluate(() => ({
    elements: document.querySelectorAll("#np-text img, #np-text b").length,
    pwned: window.__pwned,
    cover: document.getElementById("np-artwork").getAttribute("src"),
  }));
  assert.deepEqual(probe, { elements: 0, pwned: undefined, cover: null });
  await context.close();
});

test("scrubbing keeps one seek in flight, the latest target wins and the release is sent", async () => {
  const { page, context } = await openPaused();
  await page.evaluate(() => {
    __backend.answerWith("getNowPlayingInfo", { value: { valid: true, sourceAppId: "x", title: "T", artist: "A", album: "", elapsedSeconds: 10, durationSeconds: 200, isPlaying: true, infoTimestampEpoch: Date.now() / 1000, artworkDataUrl: "" } });
    __backend.answerWith("seekExternalPlayback", { value: null, delayMs: 120 });
  });
  await page.clock.runFor(900);
  assert.equal(await text(page, "np-title"), "T");
  const box = await page.locator("#np-progress-track").boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + 2, y);
  await page.mouse.down();
  // A flood of moves while time stands still, then a little time, then more.
  for (let i = 1; i <= 15; i++) await page.mouse.move(box.x + (box.width * i) / 40, y);
  await page.clock.runFor(60);
  for (let i = 16; i <= 30; i++) await page.mouse.move(box.x + (box.width * i) / 40, y);
  await page.mouse.move(box.x + box.width * 0.8, y);
  await page.mouse.up();
  await page.clock.runFor(1000);
  const seeks = await calls(page, "seekExternalPlayback");
  assert.ok(seeks.length <= 3, `seeks sent: ${seeks.length}`);
  assert.ok(Math.abs(seeks.at(-1)[0] - 0.8 * 200) < 1, `last seek ${seeks.at(-1)[0]}`);
  const times = await page.evaluate(() => __backend.callsOf("seekExternalPlayback").map((c) => [c.at, c.answeredAt]));
  for (let k = 1; k < times.length; k++) assert.ok(times[k][0] >= times[k - 1][1], "never two seeks in flight");
  await context.close();
});

test("a click on the bar is one seek", async () => {
  const { page, context } = await openPaused();
  await page.evaluate(() => {
    __backend.answerWith("getNowPlayingInfo", { value: { valid: true, sourceAppId: "x", title: "T", artist: "A", album: "", elapsedSeconds: 10, durationSeconds: 200, isPlaying: true, infoTimestampEpoch: Date.now() / 1000, artworkDataUrl: "" } });
    __backend.answerWith("seekExternalPlayback", { value: null, delayMs: 30 });
  });
  await page.clock.runFor(900);
  assert.equal(await text(page, "np-title"), "T");
  const box = await page.locator("#np-progress-track").boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await page.clock.runFor(1000);
  const seeks = await calls(page, "seekExternalPlayback");
  assert.equal(seeks.length, 1, `seeks sent: ${JSON.stringify(seeks)}`);
  assert.ok(Math.abs(seeks[0][0] - 100) < 1, `seek ${seeks[0][0]}`);
  await context.close();
});

test("loop timing fields and the 150 ms store rule", async () => {
  const { page, context } = await openPaused();
  const stamp = await page.evaluate(() => Date.now() / 1000);
  await page.evaluate((s) => __backend.answerWith("getNowPlayingInfo", { value: { valid: true, sourceAppId: "x", title: "T", artist: "A", album: "", elapsedSeconds: 10, durationSeconds: 300, isPlaying: false, infoTimestampEpoch: s, artworkDataUrl: "" } }), stamp);
  await page.clock.runFor(900);
  await page.locator("#loop-toggle-btn").click({ button: "right" });
  const setIn = async (value) => {
    await page.locator("#loop-in-input").fill(value);
    await page.locator("#loop-in-input").press("Enter");
    return page.evaluate(() => document.getElementById("loop-in-input").value);
  };
  assert.equal(await setIn("3:45"), "3:45");
  assert.equal(await setIn("225"), "3:45");
  assert.equal(await setIn("1:75"), "3:45", "a bad clock text is refused");
  await page.locator("#loop-out-input").fill("1:00");
  await page.locator("#loop-out-input").press("Enter");
  assert.equal(await page.evaluate(() => document.getElementById("loop-out-input").value), "3:45", "Out never before In");
  assert.equal(await setIn(""), "0:00");
  const storedBefore = (await calls(page, "setLoopState")).length;
  await page.clock.runFor(100);
  assert.equal((await calls(page, "setLoopState")).length, storedBefore, "nothing stored within 150 ms");
  await page.clock.runFor(100);
  const stored = await calls(page, "setLoopState");
  assert.equal(stored.length, storedBefore + 1);
  assert.deepEqual(stored.at(-1), [false, 0, 225, "T|A", false, 0, 225]);
  await page.clock.runFor(1000);
  assert.equal((await calls(page, "setLoopState")).length, storedBefore + 1, "unchanged values are not sent again");
  await context.close();
});

test("the reference band waits for the stored loop; the interface does not", async () => {
  const { page, context } = await openPaused({ config: { answers: { getLoopState: { withhold: true } } } });
  await page.clock.runFor(3000);
  assert.equal((await calls(page, "getNowPlayingInfo")).length, 0, "no poll before the loop restore");
  assert.equal((await calls(page, "setLoopState")).length, 0, "nothing stored before the loop restore");
  await page.evaluate(() => __backend.release("getLoopState", {
    enabled: true, wholeTrack: false, sectionInSeconds: 5, sectionOutSeconds: 20, inSeconds: 5, outSeconds: 20, trackKey: "T|A",
  }));
  await page.clock.runFor(10);
  assert.equal((await calls(page, "getNowPlayingInfo")).length, 1);
  const loop = await page.evaluate(() => ({
    active: document.getElementById("loop-toggle-btn").classList.contains("active"),
    inText: document.getElementById("loop-in-input").value,
  }));
  assert.deepEqual(loop, { active: true, inText: "0:05" });
  await page.clock.runFor(300);
  assert.equal((await calls(page, "setLoopState")).length, 0, "the restored values are not sent back");
  await context.close();
});

test("a restored whole-song loop stays whole-song and has no section", async () => {
  const { page, context } = await openPaused({ config: { answers: { getLoopState: { value: {
    enabled: true, wholeTrack: true, sectionInSeconds: -1, sectionOutSeconds: -1, inSeconds: 0, outSeconds: 199.65, trackKey: "T|A",
  } } } } });
  const stamp = await page.evaluate(() => Date.now() / 1000);
  await page.evaluate((s) => __backend.answerWith("getNowPlayingInfo", { value: { valid: true, sourceAppId: "x", title: "T", artist: "A", album: "", elapsedSeconds: 10, durationSeconds: 200, isPlaying: false, infoTimestampEpoch: s, artworkDataUrl: "" } }), stamp);
  await page.clock.runFor(900);
  const looks = () => page.evaluate(() => ({
    label: document.getElementById("loop-toggle-btn").getAttribute("aria-label"),
    fields: [document.getElementById("loop-in-input").value, document.getElementById("loop-out-input").value],
    band: document.getElementById("np-loop-range").classList.contains("visible"),
  }));
  assert.deepEqual(await looks(), { label: "Loop: full song", fields: ["", ""], band: false });
  // Off, then a fresh section: no band until the user draws one.
  await page.locator("#loop-toggle-btn").click();
  await page.locator("#loop-toggle-btn").click();
  assert.deepEqual(await looks(), { label: "Loop: section", fields: ["", ""], band: false });
  await page.clock.runFor(300);
  const stored = await calls(page, "setLoopState");
  assert.deepEqual(stored.at(-1).slice(5), [-1, -1], "the section stays unset in the stored state");
  await context.close();
});

// One page per side, taken through the sizes: the stage is fitted afresh at
// each, as at an opening there.
for (const side of ["A", "B"]) {
  test(`screenshots at each size with ${side} selected`, async () => {
    const { page, context, errors } = await openPage(harness, { width: 540, height: 194, config: { relays: { streamActiveToggle: side === "B", gainSlider: -2.5 } } });
    await page.evaluate(() => {
      __backend.answerWith("getNowPlayingInfo", { value: { valid: true, sourceAppId: "com.spotify.client", title: "Midnight Reference (Extended Mix)", artist: "The Comparators", album: "Level Ground", elapsedSeconds: 84, durationSeconds: 245, isPlaying: true, infoTimestampEpoch: Date.now() / 1000, artworkDataUrl: "" } });
      __backend.answerWith("getMeterLevels", { value: { a: -11, aI: -14.2, aS: -13.1, aM: -12.5, b: -8, bAvailable: true, bI: -9.6, bS: -9.1, bM: -8.7, aBlocks: 200, bNorm: 0, bBlocks: 200 } });
    });
    await page.waitForFunction(() => document.getElementById("np-title").textContent.startsWith("Midnight"));
    await page.waitForFunction(() => document.getElementById("lufs-value-a-text").textContent.startsWith("-14.2"));
    for (const [width, height] of [[540, 194], [650, 234], [936, 336]]) {
      await setWindowSize(page, width, height);
      await animationsSettled(page);
      await screenshot(page, `page-${width}x${height}-${side}`, { shows: ["#ab-toggle", "#np-title", "#gain-field-input", "#lufs-value-a"] });
    }
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test("dragging a section's edge moves only that edge and keeps the section open", async () => {
  const { page, context } = await openPaused({ config: { answers: { getLoopState: { value: {
    enabled: true, wholeTrack: false, sectionInSeconds: 50, sectionOutSeconds: 100, inSeconds: 50, outSeconds: 100, trackKey: "T|A",
  } } } } });
  const stamp = await page.evaluate(() => Date.now() / 1000);
  await page.evaluate((s) => __backend.answerWith("getNowPlayingInfo", { value: { valid: true, sourceAppId: "x", title: "T", artist: "A", album: "", elapsedSeconds: 10, durationSeconds: 200, isPlaying: false, infoTimestampEpoch: s, artworkDataUrl: "" } }), stamp);
  await page.clock.runFor(900);
  const bar = await page.locator("#np-progress-track").boundingBox();
  const out = await page.locator('.loop-edge-handle[data-edge="out"]').boundingBox();
  await page.mouse.move(out.x + out.width / 2, out.y + out.height / 2);
  await page.mouse.down();
  await page.mouse.move(bar.x + bar.width * 0.1, out.y + out.height / 2, { steps: 4 });
  await page.mouse.up();
  const fields = await page.evaluate(() => [document.getElementById("loop-in-input").value, document.getElementById("loop-out-input").value]);
  assert.deepEqual(fields, ["0:50", "0:50"], "Out stops just after In");
  assert.equal((await calls(page, "seekExternalPlayback")).length, 0, "an edge drag never seeks");
  await context.close();
});

test("hovering a section's edge shows its time at the edge, without the hover ghost", async () => {
  const { page, context } = await openPaused({ config: { answers: { getLoopState: { value: {
    enabled: true, wholeTrack: false, sectionInSeconds: 50, sectionOutSeconds: 100, inSeconds: 50, outSeconds: 100, trackKey: "T|A",
  } } } } });
  const stamp = await page.evaluate(() => Date.now() / 1000);
  await page.evaluate((s) => __backend.answerWith("getNowPlayingInfo", { value: { valid: true, sourceAppId: "x", title: "T", artist: "A", album: "", elapsedSeconds: 10, durationSeconds: 200, isPlaying: false, infoTimestampEpoch: s, artworkDataUrl: "" } }), stamp);
  await page.clock.runFor(900);
  const chip = () => page.evaluate(() => ({
    visible: document.getElementById("np-hover-time").classList.contains("visible"),
    text: document.getElementById("np-hover-time").textContent,
    ghost: document.getElementById("np-hover-ghost").style.width,
  }));
  for (const [edge, time] of [["in", "0:50"], ["out", "1:40"]]) {
    const box = await page.locator(`.loop-edge-handle[data-edge="${edge}"]`).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    assert.deepEqual(await chip(), { visible: true, text: time, ghost: "0%" }, edge);
  }
  await page.mouse.move(5, 5);
  assert.equal((await chip()).visible, false);
  await context.close();
});

// A page with a paused 200 s track whose loop and sync come from the store.
async function openWithTrack({ loop, sync } = {}) {
  const answers = {};
  if (loop) answers.getLoopState = { value: loop };
  if (sync) answers.getSyncState = { value: sync };
  const opened = await openPaused({ config: { answers } });
  const stamp = await opened.page.evaluate(() => Date.now() / 1000);
  await opened.page.evaluate((s) => __backend.answerWith("getNowPlayingInfo", { value: { valid: true, sourceAppId: "x", title: "T", artist: "A", album: "", elapsedSeconds: 10, durationSeconds: 200, isPlaying: false, infoTimestampEpoch: s, artworkDataUrl: "" } }), stamp);
  await opened.page.clock.runFor(900);
  return opened;
}

test("the timing popover closes by running its poses back from where they are", async () => {
  const { page, context } = await openWithTrack();
  const popover = () => page.evaluate(() => {
    const element = document.getElementById("loop-timing-popover");
    const style = getComputedStyle(element);
    return { shown: element.checkVisibility(), transform: style.transform, opacity: Number(style.opacity) };
  });
  await page.locator("#loop-toggle-btn").click({ button: "right" });
  // Hold the opening part-way, then close.
  await page.evaluate(() => {
    const [motion] = document.getElementById("loop-timing-popover").getAnimations();
    motion.pause();
    motion.currentTime = 200;
  });
  const midway = await popover();
  assert.ok(midway.shown && midway.opacity > 0.5, JSON.stringify(midway));
  // Escape and the first look in one task, so no frame runs in between.
  const closing = await page.evaluate(() => {
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    const element = document.getElementById("loop-timing-popover");
    const [motion] = element.getAnimations();
    return { rate: motion.playbackRate, at: motion.currentTime, shown: element.checkVisibility(), transform: getComputedStyle(element).transform };
  });
  assert.ok(Math.abs(closing.at - 200) < 1, `the closing starts where the opening was (${closing.at})`);
  assert.equal(closing.transform, midway.transform);
  assert.ok(Math.abs(closing.rate + 440 / 330) < 1e-9, "the poses run backwards in 330 ms");
  assert.equal(closing.shown, true, "still drawn while it closes");
  await page.clock.runFor(400);
  await page.waitForFunction(() => document.getElementById("loop-timing-popover").hidden);
  assert.equal((await popover()).shown, false);
  assert.equal(await page.evaluate(() => document.querySelector(".timeline-loop-actions").classList.contains("timings-animating")), false);
  await context.close();
});

test("the open timing popover leaves the transport, the timeline and the loop chips in view", async () => {
  // One page taken through the sizes; the popover is shut before each, so it
  // opens and places itself at that size.
  const { page, context } = await openPage(harness, { width: 540, height: 194 });
  for (const [width, height] of [[540, 194], [650, 234], [936, 336]]) {
    await setWindowSize(page, width, height);
    await page.locator("#loop-toggle-btn").click({ button: "right" });
    await page.waitForFunction(() => !document.getElementById("loop-timing-popover").hidden);
    await animationsSettled(page);
    const shown = ["#loop-in-input", "#loop-out-input", "#np-prev-btn", "#np-playpause-btn", "#np-next-btn", "#np-progress-track", "#loop-toggle-btn", "#sync-btn"];
    await screenshot(page, `loop-timings-open-${width}x${height}`, { shows: shown });
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.getElementById("loop-timing-popover").hidden);
  }
  await context.close();
});

test("the gain field shows no tooltip while it is typed into, wherever the pointer goes, and has it back afterwards", async () => {
  const { page, context } = await openPage(harness);
  const field = page.locator("#gain-field-input");
  await field.hover();
  assert.match(await tooltipAt(page, "#gain-field-input"), /^Drag up\/down/);
  await field.click();
  await page.keyboard.type("3");
  assert.equal(await tooltipAt(page, "#gain-field-input"), "", "none by the pointer while typing");
  await page.mouse.move(5, 5);
  await field.hover();
  assert.equal(await tooltipAt(page, "#gain-field-input"), "", "none when the pointer comes back while typing");
  await page.keyboard.press("Escape");
  await page.mouse.move(5, 5);
  await field.hover();
  assert.match(await tooltipAt(page, "#gain-field-input"), /^Drag up\/down/);
  await context.close();
});

test("the sync line's drag: the chip shows the clamped point and a lost capture ends it", async () => {
  const { page, context } = await openWithTrack({ sync: { enabled: true, seconds: 50, trackKey: "T|A" } });
  const line = await page.locator("#np-sync-line").boundingBox();
  const bar = await page.locator("#np-progress-track").boundingBox();
  const y = line.y + line.height / 2;
  await page.mouse.move(line.x + line.width / 2, y);
  await page.mouse.down();
  await page.mouse.move(bar.x + bar.width - 1, y, { steps: 3 });
  const atEnd = await page.evaluate(() => ({
    chip: document.getElementById("np-hover-time").textContent,
    chipShown: document.getElementById("np-hover-time").classList.contains("visible"),
    line: document.getElementById("np-sync-line").style.left,
  }));
  assert.deepEqual(atEnd, { chip: "3:19", chipShown: true, line: "99.5%" }, "the chip follows the line, not the pointer");

  // Losing the capture ends the drag: later moves leave the point alone.
  await page.evaluate(() => {
    const element = document.getElementById("np-sync-line");
    element.dispatchEvent(new PointerEvent("lostpointercapture", { pointerId: 1, bubbles: true }));
  });
  await page.mouse.move(bar.x + bar.width * 0.25, y, { steps: 3 });
  assert.equal(await page.evaluate(() => document.getElementById("np-sync-line").style.left), "99.5%");
  await page.mouse.up();
  await context.close();
});

test("drawing a section holds the bar: no hover ghost while it is drawn", async () => {
  const { page, context } = await openWithTrack();
  await page.locator("#loop-toggle-btn").click();
  const bar = await page.locator("#np-progress-track").boundingBox();
  const y = bar.y + bar.height / 2;
  await page.mouse.move(bar.x + bar.width * 0.2, y);
  await page.mouse.down();
  await page.mouse.move(bar.x + bar.width * 0.6, y, { steps: 4 });
  const drawing = await page.evaluate(() => ({
    held: document.getElementById("np-progress-track").classList.contains("dragging"),
    ghost: document.getElementById("np-hover-ghost").getBoundingClientRect().width,
    band: document.getElementById("np-loop-range").classList.contains("visible"),
  }));
  assert.deepEqual(drawing, { held: true, ghost: 0, band: true });
  await page.mouse.up();
  assert.equal(await page.evaluate(() => document.getElementById("np-progress-track").classList.contains("dragging")), false);
  assert.equal((await calls(page, "seekExternalPlayback")).length, 0, "drawing never seeks");
  await context.close();
});

test("a control taken away from under the pointer while in use has its tooltip back once the pointer moves elsewhere", async () => {
  const { page, context } = await openPage(harness);
  const chip = page.locator("#sync-btn");
  await chip.hover();
  const title = await tooltipAt(page, "#sync-btn");
  assert.notEqual(title, "");
  await page.mouse.down();
  await page.mouse.up();
  assert.equal(await tooltipAt(page, "#sync-btn"), "", "none while in use");
  // Out of the document no pointerleave can reach it.
  await page.evaluate(() => {
    const control = document.getElementById("sync-btn");
    window.__syncPlace = [control.parentElement, control.nextSibling, control];
    control.remove();
  });
  await page.mouse.move(5, 5);
  await page.mouse.move(8, 6);
  await page.evaluate(() => window.__syncPlace[0].insertBefore(window.__syncPlace[2], window.__syncPlace[1]));
  await chip.hover();
  assert.equal(await tooltipAt(page, "#sync-btn"), title);
  await context.close();
});
