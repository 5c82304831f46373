// Auto-Match against scripted measurements on a fake clock.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, screenshot, useHarness, pauseClockInASecond } from "./harness/page-harness.mjs";

const harness = useHarness();


// Levels in LUFS as functions of the time since the click; null: no blocks.
async function scriptedPage({ aLevel = "-14", bLevel = "-10", frozenBlocks = false } = {}) {
  const opened = await openPage(harness, { clock: true });
  const { page } = opened;
  await pauseClockInASecond(page);
  await page.evaluate(([aSource, bSource, frozen]) => {
    const a = new Function("s", `return ${aSource};`);
    const b = new Function("s", `return ${bSource};`);
    window.__clickAt = null;
    const since = () => (window.__clickAt === null ? 0 : (Date.now() - window.__clickAt) / 1000);
    __backend.handle("getMeterLevels", () => ({
      a: a(since()), aI: a(since()), aS: a(since()), aM: a(since()), b: -70, bAvailable: true, bI: -70, bS: -70, bM: -70,
      aBlocks: frozen ? 500 : Math.floor(Date.now() / 100), bNorm: 0, bBlocks: 1,
    }));
    const rows = (level) => {
      const out = [];
      const now = Date.now();
      for (let t = now - (now % 100) - 16000; t <= now; t += 100) {
        const s = window.__clickAt === null ? -1 : (t - window.__clickAt) / 1000;
        const lufs = level(s);
        if (lufs !== null) out.push([t, 10 ** ((lufs + 0.691) / 10)]);
      }
      return out;
    };
    __backend.handle("getAutoMatchMeasurements", () => ({ a: rows(a), b: rows(b), captureAvailable: true, captureStatus: 1, now: Date.now() }));
    __backend.handle("applyGainMatch", ([db]) => ({ ok: true, gainDb: Math.min(60, db), clipped: db > 60 }));
    document.getElementById("gain-auto-btn").addEventListener("pointerdown", () => { window.__clickAt = Date.now(); }, true);
  }, [aLevel, bLevel, frozenBlocks]);
  await page.clock.runFor(200);
  return opened;
}

async function advance(page, ms) {
  for (let passed = 0; passed < ms; passed += 100) await page.clock.runFor(100);
}

const label = (page) => page.evaluate(() => document.getElementById("gain-auto-label").textContent);
const calls = (page, name) => page.evaluate((n) => __backend.callsOf(n).map((c) => c.params), name);

test("a host that is not playing ends the run at once", async () => {
  const { page, context } = await scriptedPage({ frozenBlocks: true });
  await page.locator("#gain-auto-btn").click();
  await advance(page, 500);
  assert.equal(await label(page), "Press play in your DAW");
  assert.equal(await page.evaluate(() => __backend.relayValue("streamActiveToggle")), false, "B was never selected");
  const log = await calls(page, "supportLog");
  assert.match(log.at(-1)[0], /^auto match ended: Press play in your DAW \| adjusting A, pass-through off, last reading: fine$/);
  await context.close();
});

test("steady levels match after about six seconds and the run returns to A", async () => {
  const { page, context } = await scriptedPage({ aLevel: "-14", bLevel: "-10" });
  await page.locator("#gain-auto-btn").click();
  await advance(page, 2000);
  assert.equal(await page.evaluate(() => __backend.relayValue("streamActiveToggle")), true, "measuring on B");
  await screenshot(page, "auto-match-listening-650x234");
  await advance(page, 7000);
  assert.equal(await label(page), "Matched");
  const applied = await calls(page, "applyGainMatch");
  assert.equal(applied.length, 1);
  assert.ok(Math.abs(applied[0][0] - 4) < 0.05, `applied ${applied[0][0]}`);
  assert.ok(Math.abs((await page.evaluate(() => __backend.relayValue("gainSlider"))) - 4) < 0.05);
  assert.equal(await page.evaluate(() => __backend.relayValue("streamActiveToggle")), false);
  assert.match((await calls(page, "supportLog")).at(-1)[0], /^auto match ended: Matched \| adjusting A, pass-through off, last reading: Not enough audio \| measured \d+\.\d s, wanted 4\.0 dB, stable true/);
  await context.close();
});

test("an unsteady difference is taken after 14.5 s as approximate", async () => {
  const { page, context } = await scriptedPage({ aLevel: "-14", bLevel: "s < 4 ? -10 : -11.5" });
  await page.locator("#gain-auto-btn").click();
  await advance(page, 12000);
  assert.equal(await label(page), "Measuring longer");
  await advance(page, 5000);
  assert.equal(await label(page), "Approximate \u2014 trim by ear");
  await context.close();
});

test("a trim beyond the range ends at the range's end", async () => {
  const { page, context } = await scriptedPage({ aLevel: "-65", bLevel: "5" });
  await page.locator("#gain-auto-btn").click();
  await advance(page, 9000);
  assert.equal(await label(page), "Gain limit reached");
  assert.equal(await page.evaluate(() => __backend.relayValue("gainSlider")), 60);
  await context.close();
});

test("a reference that does not play gets exactly one play command", async () => {
  const { page, context } = await scriptedPage({ aLevel: "-14", bLevel: "null" });
  await page.locator("#gain-auto-btn").click();
  await advance(page, 25000);
  assert.equal((await calls(page, "playExternalPlayback")).length, 1);
  assert.equal(await label(page), "Reference not playing");
  await context.close();
});

test("switching to A while measuring cancels the run", async () => {
  const { page, context } = await scriptedPage();
  await page.locator("#gain-auto-btn").click();
  await advance(page, 1500);
  await page.evaluate(() => __backend.setRelay("streamActiveToggle", false));
  await advance(page, 100);
  assert.equal(await label(page), "Cancelled");
  await context.close();
});

// Steps the fake clock until the button's label reads the word.
async function advanceUntilLabel(page, word, limitMs = 20000) {
  for (let passed = 0; passed < limitMs; passed += 50) {
    if ((await label(page)) === word) return;
    await page.clock.runFor(50);
  }
  assert.fail(`the label never read ${word}`);
}

test("a gain press during the slide cancels it: nothing is applied and the gestures do not overlap", async () => {
  const { page, context } = await scriptedPage({ aLevel: "-14", bLevel: "-4" });
  await page.locator("#gain-auto-btn").click();
  await advanceUntilLabel(page, "Setting level");
  await page.clock.runFor(300);
  const eventsFrom = await page.evaluate(() => __backend.relayEvents.length);
  const slid = await page.evaluate(() => __backend.relayValue("gainSlider"));
  assert.ok(slid > 0.5 && slid < 9.5, `the slide is under way (${slid} dB)`);

  // A press at the slider's left end asks for -24 dB.
  const box = await page.locator("#gain-slider").boundingBox();
  await page.mouse.move(box.x + 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.up();
  await advance(page, 2000);

  assert.equal(await label(page), "Cancelled");
  assert.deepEqual(await calls(page, "applyGainMatch"), [], "a cancelled slide applies nothing");
  assert.ok(Math.abs((await page.evaluate(() => __backend.relayValue("gainSlider"))) + 24) < 0.05, "the press's value stays");
  const gestures = await page.evaluate((from) => __backend.relayEvents.slice(from)
    .filter((e) => e.relay === "gainSlider" && e.eventType !== "valueChanged").map((e) => e.eventType), eventsFrom);
  assert.deepEqual(gestures, ["sliderDragEnded", "sliderDragStarted", "sliderDragEnded"], "the slide's gesture ends before the press's begins");
  await context.close();
});

test("focusing the gain field clears the outcome on the button", async () => {
  const { page, context } = await scriptedPage({ aLevel: "-14", bLevel: "-10" });
  await page.locator("#gain-auto-btn").click();
  await advanceUntilLabel(page, "Matched");
  const look = () => page.evaluate(() => ({
    label: document.getElementById("gain-auto-label").textContent,
    lit: document.getElementById("main-view").classList.contains("auto-match-success"),
    done: document.getElementById("gain-auto-btn").classList.contains("done"),
  }));
  assert.deepEqual(await look(), { label: "Matched", lit: true, done: true });
  await page.locator("#gain-field-input").focus();
  assert.deepEqual(await look(), { label: "Auto-Match", lit: false, done: false });
  await context.close();
});

test("the auto button's title names the side it matches until a run's status replaces it", async () => {
  const { page, context } = await scriptedPage();
  const title = () => page.evaluate(() => document.getElementById("gain-auto-btn").title);
  assert.equal(await title(), "Automatically match A to the reference loudness");
  await page.evaluate(async () => (await import("/gain.js")).setGainTargetAvailable(true));
  await page.locator("#gain-target").click();
  assert.equal(await title(), "Automatically match the reference to your mix's loudness");
  await page.locator("#gain-auto-btn").click();
  // Read as the next hover shows it: a control keeps its title aside while the pointer rests on it after a press.
  await page.mouse.move(0, 0);
  assert.match(await title(), /^Match playback loudness over 6/);
  await context.close();
});
