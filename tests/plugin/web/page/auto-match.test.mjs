// Auto-Match against scripted measurements on a fake clock.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, screenshot, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();


// Levels in LUFS as functions of the time since the click; null: no blocks.
async function scriptedPage({ aLevel = "-14", bLevel = "-10", frozenBlocks = false } = {}) {
  const opened = await openPage(harness, { clock: true });
  const { page } = opened;
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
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
