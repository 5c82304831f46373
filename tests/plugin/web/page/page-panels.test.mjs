// The loudness centre, the header chips and the stored interface state.
import assert from "node:assert/strict";
import { test } from "node:test";
import { animationsSettled, openPage, pageFrames, screenshot, useHarness, pauseClockInASecond } from "./harness/page-harness.mjs";

const harness = useHarness();

const calls = (page, name) => page.evaluate((n) => __backend.callsOf(n).map((c) => c.params), name);
const reading = (page, side, name) =>
  page.evaluate(([s, n]) => document.querySelector(`#loudness-centre [data-side="${s}"] [data-reading="${n}"]`).textContent, [side, name]);

const sideValues = (over = {}) => ({
  active: true, running: true, integrated: -14.23, shortTerm: -13.1, momentary: -12.4, range: 6.25, rangeReady: true,
  truePeak: -1.2, peakMax: 0.4, sampleMax: -1, seconds: 3725, unders: 0, overs: 0, clips: 0, ...over,
});

test("loudness centre: painting, one command at a time, stale polls dropped", async () => {
  const { page, context } = await openPage(harness, { clock: true });
  await pauseClockInASecond(page);
  await page.evaluate((values) => {
    __backend.answerWith("loudnessCentre", { value: { a: values, b: { ...values, peakMax: -3, seconds: 5 }, running: true, target: -14, captureStatus: 1 } });
  }, sideValues());
  await page.locator("#header-loudness-btn").click();
  await page.clock.runFor(20);
  assert.equal(await reading(page, "a", "seconds"), "62:05");
  assert.equal(await reading(page, "a", "integrated"), "-14.2");
  assert.equal(await reading(page, "a", "range"), "6.3");
  assert.equal(await reading(page, "a", "peakMax"), "0.4");
  assert.equal(await page.evaluate(() => document.querySelector('#loudness-centre [data-side="a"] [data-reading="peakMax"]').classList.contains("peak-over")), true);
  assert.equal(await reading(page, "b", "peakMax"), "-3.0");
  assert.equal(await page.evaluate(() => document.getElementById("header-loudness-btn").getAttribute("aria-expanded")), "true");

  // Commands answer late; a poll answer that lands meanwhile is not painted.
  await page.evaluate(() => {
    __backend.answerWith("loudnessCentre", { withhold: true });
  });
  await page.clock.runFor(100); // a poll goes out and is held
  await page.locator("#loudness-run-a").click();
  await page.locator("#loudness-run-b").click();
  const commands = (await calls(page, "loudnessCentre")).filter((params) => params.length > 0);
  assert.deepEqual(commands, [["running", false, "a"]], "the second command is dropped while the first runs");
  await page.evaluate((values) => {
    const held = __backend.callsOf("loudnessCentre").filter((c) => !c.answered);
    // The poll's stale answer lands first, then the command's.
    __backend.release(held[0], { a: { ...values, integrated: -30 }, running: true });
    __backend.release(held[1], { a: { ...values, running: false }, running: true });
  }, sideValues());
  await page.clock.runFor(10);
  assert.equal(await reading(page, "a", "integrated"), "-14.2", "the stale poll answer was not painted");
  assert.equal(await page.evaluate(() => document.getElementById("loudness-run-a").classList.contains("paused")), true);
  await screenshot(page, "loudness-650x234");

  // A press on the empty workspace closes it; Escape too.
  await page.evaluate(() => __backend.answerWith("loudnessCentre", { value: null }));
  await page.mouse.click(5, 190);
  assert.equal(await page.evaluate(() => document.getElementById("loudness-centre").classList.contains("active")), false);
  await context.close();
});

test("the interface state is stored when a panel opens and reopens it next time", async () => {
  const first = await openPage(harness);
  await first.page.locator("#header-loudness-btn").click();
  await first.page.waitForFunction(() => __backend.callsOf("setUiState").length > 0);
  const stored = (await calls(first.page, "setUiState")).at(-1)[0];
  assert.equal(JSON.parse(stored).loudness, true);
  await first.context.close();

  const second = await openPage(harness, { config: { answers: { getUiState: { value: JSON.stringify({ loudness: true }) } } } });
  await second.page.waitForFunction(() => document.getElementById("loudness-centre").classList.contains("active"));
  // The restore has ended once its own animation has; a save would have gone out by then.
  await animationsSettled(second.page);
  await pageFrames(second.page);
  assert.deepEqual(await calls(second.page, "setUiState"), [], "nothing saved while restoring");
  await second.context.close();

  // The reopened settings sheet closes the loudness panel as it opens, and the one-shot is spent once.
  const third = await openPage(harness, { config: { answers: { getUiState: { value: JSON.stringify({ loudness: true, resumeSettings: true }) } } } });
  await third.page.waitForFunction(() => document.getElementById("settings-menu").classList.contains("open"));
  const saved = (await calls(third.page, "setUiState")).map((p) => JSON.parse(p[0]));
  assert.deepEqual(saved.map((s) => [s.loudness, s.resumeSettings]), [[false, false]]);
  await third.context.close();

  const broken = await openPage(harness, { config: { answers: { getUiState: { value: "{not json" } } } });
  await broken.page.waitForFunction(() => __backend.callsOf("getUiState").some((c) => c.answered));
  await animationsSettled(broken.page);
  await pageFrames(broken.page);
  assert.equal(await broken.page.evaluate(() => document.getElementById("loudness-centre").classList.contains("active")), false);
  assert.deepEqual(broken.errors, []);
  await broken.context.close();
});

test("header chips light by the pointer's real position only", async () => {
  const { page, context } = await openPage(harness);
  const box = await page.locator("#header-tonal-btn").boundingBox();
  await page.mouse.move(box.x + 5, box.y + 5);
  assert.equal(await page.evaluate(() => document.getElementById("header-tonal-btn").classList.contains("pointer-hover")), true);
  await page.mouse.move(5, 100);
  assert.equal(await page.evaluate(() => document.querySelectorAll(".pointer-hover").length), 0);
  await context.close();
});

// A page on a paused clock, with a stereo picture's bins in `__stereoBins`
// and a frame counter in `__frame` for the test's scripted answers.
async function openStereoPage() {
  const opened = await openPage(harness, { clock: true });
  await pauseClockInASecond(opened.page);
  await opened.page.evaluate(() => {
    window.__stereoBins = Array.from({ length: 61 }, (_, i) => 0.05 + 0.4 * Math.exp(-((i - 30) ** 2) / 60));
    window.__frame = 1;
  });
  return opened;
}

test("stereo panel: live pictures, a stale one going idle, B's note", async () => {
  const { page, context, errors } = await openStereoPage();
  await page.evaluate(() => {
    const bins = window.__stereoBins;
    __backend.handle("getStereoField", () => ({
      a: { bins, correlation: 0.62, width: 0.41, balanceDb: 0, levelDb: -12, frame: window.__frame++ },
      b: { bins, correlation: -0.2, width: 0.9, balanceDb: 0, levelDb: -12, frame: 7 },
    }));
  });
  await page.locator("#header-stereo-btn").click();
  await page.clock.runFor(330);
  const read = () => page.evaluate(() => {
    const side = (s) => document.querySelector(`#stereo-centre .stereo-side[data-side="${s}"]`);
    return {
      aCorrelation: side("a").querySelector('[data-reading="correlation"]').textContent,
      aWidth: side("a").querySelector('[data-reading="width"]').textContent,
      bIdle: side("b").classList.contains("stereo-idle"),
      bNote: side("b").querySelector('[data-reading="note"]').textContent,
      bCorrelation: side("b").querySelector('[data-reading="correlation"]').textContent,
    };
  });
  const live = await read();
  assert.equal(live.aCorrelation, "+0.62");
  assert.equal(live.aWidth, "41%");
  await screenshot(page, "stereo-650x234");
  await page.clock.runFor(700);
  const later = await read();
  assert.equal(later.aCorrelation, "+0.62", "A's frames keep coming");
  assert.deepEqual([later.bIdle, later.bNote, later.bCorrelation], [true, "Select B to measure", "\u2014"], "B's frame stopped changing");
  // Opening the loudness centre swaps the panels.
  await page.locator("#header-loudness-btn").click();
  await page.clock.runFor(50);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll(".measurement-panel.active")].map((p) => p.id)), ["loudness-centre"]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("stereo panel: once the picture has settled on a steady reading, its ticks draw and write nothing", async () => {
  const { page, context, errors } = await openStereoPage();
  await page.evaluate(() => {
    const bins = window.__stereoBins;
    __backend.handle("getStereoField", () => ({ a: { bins, correlation: 0.62, width: 0.41, balanceDb: 0, levelDb: -12, frame: window.__frame++ }, b: null }));
    window.__draws = 0;
    const clear = CanvasRenderingContext2D.prototype.clearRect;
    CanvasRenderingContext2D.prototype.clearRect = function (...args) {
      if (this.canvas.closest("#stereo-centre")) window.__draws += 1;
      return clear.apply(this, args);
    };
  });
  await page.locator("#header-stereo-btn").click();
  await page.clock.runFor(4000);
  assert.equal(await page.evaluate(() => document.querySelector('#stereo-centre [data-side="a"] [data-reading="correlation"]').textContent), "+0.62");
  const settled = await page.evaluate(() => {
    window.__draws = 0;
    window.__writes = [];
    new MutationObserver((records) => window.__writes.push(...records.map((r) => `${r.type} ${r.attributeName ?? ""}`)))
      .observe(document.getElementById("stereo-centre"), { subtree: true, attributes: true, childList: true, characterData: true });
    return __backend.callsOf("getStereoField").length;
  });
  await page.clock.runFor(1000);
  const after = await page.evaluate(() => ({ calls: __backend.callsOf("getStereoField").length, draws: window.__draws, writes: window.__writes }));
  assert.ok(after.calls - settled >= 20, `the panel kept polling: ${after.calls - settled} readings`);
  assert.deepEqual({ draws: after.draws, writes: after.writes }, { draws: 0, writes: [] });
  assert.deepEqual(errors, []);
  await context.close();
});

test("stereo panel: a bin that is not a number reads as silence and the picture carries on", async () => {
  const { page, context, errors } = await openStereoPage();
  await page.evaluate(() => {
    const bins = window.__stereoBins;
    __backend.handle("getStereoField", () => {
      const frame = window.__frame++;
      const shown = frame < 4 ? bins.map((v, i) => (i === 30 ? "loud" : v)) : bins;
      return { a: { bins: shown, correlation: 0.5, width: 0.4, balanceDb: 0, levelDb: -12, frame }, b: null };
    });
  });
  await page.locator("#header-stereo-btn").click();
  await page.clock.runFor(660);
  const painted = await page.evaluate(() => {
    const canvas = document.querySelector('#stereo-centre .stereo-side[data-side="a"] canvas');
    const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
    // Pixels of A's violet fill: the picture itself, not its frame.
    let filled = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] === 167 && data[i + 1] === 139 && data[i + 2] === 250 && data[i + 3] > 200) ++filled;
    return filled;
  });
  assert.ok(painted > 500, `A's picture is drawn (${painted} pixels of its fill)`);
  assert.deepEqual(errors, []);
  await context.close();
});
