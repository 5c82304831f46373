// The tonal panels: opening from the header, B's readout words and values, and the cursor.
import assert from "node:assert/strict";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { assertReachable, openPage, screenPixels, screenshot, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();
// Counts animation frames and the meters' writes outside them, from the page's first script on.
const frameCountScript = fileURLToPath(new URL("./harness/frame-count.js", import.meta.url));

const bandsFrom = (f) => Array.from({ length: 28 }, (_, i) => f(i));

test("the tonal chip opens the side being heard and B's status words hold the readout", async () => {
  const { page, context, errors } = await openPage(harness, { config: { relays: { streamActiveToggle: true } } });
  await page.evaluate(([a, b]) => {
    __backend.answerWith("getReferenceMeterA", { value: { lufs: -14, shortTerm: -14, momentary: -14, blocks: 10, peak: -3, prepared: true, build: "t", spectrum: a } });
    __backend.answerWith("getReferenceMeterB", { value: { available: true, status: 4, lufs: -70, spectrum: b } });
    __backend.answerWith("getMeterLevels", { value: { a: -12, aI: -14, aS: -14, aM: -14, b: -10, bAvailable: true, bI: -9.5, bS: -9.5, bM: -9.5, aBlocks: 1, bNorm: 0, bBlocks: 1 } });
  }, [bandsFrom((i) => -20 - i * 0.5), bandsFrom((i) => -15 - Math.sin(i / 3) * 6)]);
  await page.locator("#header-tonal-btn").click();
  await page.waitForFunction(() => document.getElementById("spectrum-view-b").classList.contains("active"));
  await page.waitForFunction(() => document.getElementById("lufs-value-b-text").textContent === "CAPTURE FAILED");
  // Six more level ticks: at least two readout rewrites.
  const ticks = await page.evaluate(() => __backend.callsOf("getMeterLevels").length);
  await page.waitForFunction((n) => __backend.callsOf("getMeterLevels").filter((c) => c.answered).length >= n + 6, ticks);
  assert.equal(await page.evaluate(() => document.getElementById("lufs-value-b-text").textContent), "CAPTURE FAILED",
    "the level tick does not overwrite the status word");
  await page.evaluate(() => __backend.answerWith("getReferenceMeterB", { value: { available: true, status: 1, lufs: -9, spectrum: Array(28).fill(-20) } }));
  await page.waitForFunction(() => document.getElementById("lufs-value-b-text").textContent !== "CAPTURE FAILED");
  assert.match(await page.evaluate(() => document.getElementById("lufs-value-b-text").textContent), /^-9\.5 LUFS INTEGRATED$/);
  await page.evaluate(() => __backend.answerWith("getReferenceMeterB", { value: { available: false, status: 0 } }));
  await page.waitForFunction(() => document.getElementById("lufs-value-b-text").textContent === "HELPER OFF");
  assert.equal(await page.evaluate(() => document.getElementById("lufs-value-b-text").textContent), "HELPER OFF");
  const curve = await page.evaluate(() => document.querySelector("#spectrum-svg-b path[stroke-width='1.4']").getAttribute("d"));
  assert.match(curve, /^M0\.00 [\d.]+ Q/);

  // The cursor reads 20 Hz at the left edge and a ruler level.
  const plot = await page.locator("#spectrum-view-b .spectrum-plot").boundingBox();
  await page.mouse.move(plot.x + 0.5, plot.y + plot.height - 1);
  const label = await page.evaluate(() => document.querySelector("#spectrum-cursor-b .spectrum-cursor-label").textContent);
  assert.match(label, /^(20|21) Hz\n\u2212(5[89]|60) dB$/);
  await page.mouse.move(plot.x + plot.width - 0.5, plot.y + 1);
  assert.match(await page.evaluate(() => document.querySelector("#spectrum-cursor-b .spectrum-cursor-label").textContent), /^(19\.[89]|20\.0) kHz\n(0 dB|\u22121 dB)$/);
  await screenshot(page, "tonal-b-650x234");

  // The legend switches to A in place; the header chip closes it.
  await page.locator("#spectrum-view-b .analysis-source[data-side='a']").click();
  assert.equal(await page.evaluate(() => document.getElementById("spectrum-view-a").classList.contains("active")), true);
  await page.locator("#header-tonal-btn").click();
  await page.waitForFunction(() => document.querySelectorAll(".measurement-panel.active").length === 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test("B reads \"--\" while the helper serves but has measured nothing, and its value once it has", async () => {
  const { page, context, errors } = await openPage(harness);
  const levels = (blocks, loudness) => ({ a: -12, aI: -14, aS: -14, aM: -14, b: -100, bAvailable: true, bI: loudness, bS: loudness, bM: loudness, aBlocks: 1, bNorm: 0, bBlocks: blocks });
  await page.evaluate((value) => __backend.answerWith("getMeterLevels", { value }), levels(0, 0));
  // Both readouts are drawn together: A's value shows that the levels arrived.
  await page.waitForFunction(() => document.getElementById("lufs-value-a-text").textContent === "-14.0 LUFS INTEGRATED");
  assert.equal(await page.evaluate(() => document.getElementById("lufs-value-b-text").textContent), "-- LUFS INTEGRATED");
  await page.evaluate((value) => __backend.answerWith("getMeterLevels", { value }), levels(3, -11.4));
  await page.waitForFunction(() => document.getElementById("lufs-value-b-text").textContent !== "-- LUFS INTEGRATED");
  assert.equal(await page.evaluate(() => document.getElementById("lufs-value-b-text").textContent), "-11.4 LUFS INTEGRATED");
  assert.deepEqual(errors, []);
  await context.close();
});

const activePanels = (page) => page.evaluate(() => [...document.querySelectorAll(".measurement-panel.active")]
  .filter((panel) => panel.checkVisibility()).map((panel) => panel.id));

test("once A's meter fails the tonal panel closes and cannot be opened again", async () => {
  const { page, context } = await openPage(harness);
  await page.evaluate((a) => __backend.answerWith("getReferenceMeterA", { value: { lufs: -14, shortTerm: -14, momentary: -14, blocks: 10, peak: -3, prepared: true, build: "t", spectrum: a } }),
    bandsFrom((i) => -20 - i * 0.5));
  await page.locator("#header-tonal-btn").click();
  await page.waitForFunction(() => document.getElementById("spectrum-view-a").classList.contains("active"));
  await page.evaluate(() => __backend.answerWith("getReferenceMeterA", { value: { lufs: null, prepared: false } }));
  await page.waitForFunction(() => document.body.classList.contains("no-reference-meter"));
  await page.waitForFunction(() => !document.querySelector(".measurement-panel.active"));
  assert.equal(await page.evaluate(() => document.getElementById("header-tonal-btn").getAttribute("aria-expanded")), "false");
  // Neither the chip nor a restore opens it again.
  await page.locator("#header-tonal-btn").click({ force: true });
  await page.evaluate(async () => (await import("/tonal.js")).setSpectrumOpen("b", true));
  assert.deepEqual(await activePanels(page), []);
  assert.equal(await page.evaluate(() => document.querySelectorAll(".tonal-panel.active").length), 0);
  await context.close();
});

test("B's status word goes with its poll: closing the tonal panel gives the readout back to the levels", async () => {
  const { page, context } = await openPage(harness, { config: { relays: { streamActiveToggle: true } } });
  await page.evaluate(() => {
    __backend.answerWith("getReferenceMeterB", { value: { available: false, status: 0 } });
    __backend.answerWith("getMeterLevels", { value: { a: -12, aI: -14, aS: -14, aM: -14, b: -10, bAvailable: true, bI: -9.5, bS: -9.5, bM: -9.5, aBlocks: 1, bNorm: 0, bBlocks: 1 } });
  });
  await page.locator("#header-tonal-btn").click();
  await page.waitForFunction(() => document.getElementById("lufs-value-b-text").textContent === "HELPER OFF");
  await page.locator("#header-tonal-btn").click();
  await page.waitForFunction(() => !document.querySelector(".measurement-panel.active"));
  await page.waitForFunction(() => document.getElementById("lufs-value-b-text").textContent === "-9.5 LUFS INTEGRATED", null, { timeout: 5000 });
  await context.close();
});

test("a press on a loudness readout cycles its mode and closes an open panel", async () => {
  const { page, context } = await openPage(harness);
  await page.locator("#header-loudness-btn").click();
  await page.waitForFunction(() => document.getElementById("loudness-centre").classList.contains("active"));
  const before = await page.evaluate(() => document.getElementById("lufs-value-a-text").textContent);
  await page.locator("#lufs-value-a").click();
  await page.waitForFunction(() => !document.querySelector(".measurement-panel.active"));
  assert.notEqual(await page.evaluate(() => document.getElementById("lufs-value-a-text").textContent), before);
  assert.equal(await page.evaluate(() => __backend.relayValue("streamActiveToggle")), false, "A/B did not switch");
  await context.close();
});

// In view-box units (380 x 120): where a frequency lies, and a level's height on the opening scale.
const viewX = (hz) => (Math.log10(hz / 20) / 3) * 380;
const viewY = (db) => 120 - ((db + 26) / 51) * 120;

// The brightest channel near a point given in view-box units (the ramp's
// colours all peak near 250, so a faded stroke reads lower whatever colour the
// ramp has there).
function brightnessNear(pixels, u, v, reach = 3) {
  const x0 = (u / 380) * pixels.width;
  const y0 = (v / 120) * pixels.height;
  let most = 0;
  for (let dx = -reach; dx <= reach; dx++) {
    for (let dy = -reach; dy <= reach; dy++) {
      const x = Math.min(pixels.width - 1, Math.max(0, x0 + dx));
      const y = Math.min(pixels.height - 1, Math.max(0, y0 + dy));
      most = Math.max(most, ...pixels.at(x, y));
    }
  }
  return most;
}

// Both sides read flat: the panel opens from the header on A.
async function openFlatTonal(page) {
  const flat = { lufs: -14, shortTerm: -14, momentary: -14, blocks: 10, peak: -3, prepared: true, build: "t", spectrum: Array(28).fill(-20) };
  await page.evaluate((a) => {
    __backend.answerWith("getReferenceMeterA", { value: a });
    __backend.answerWith("getReferenceMeterB", { value: { available: true, status: 1, lufs: -14, spectrum: a.spectrum } });
  }, flat);
  await page.locator("#header-tonal-btn").click();
}

// The panel's opening has ended and the plot is what the user sees.
async function plotPixels(page) {
  await page.waitForFunction(() => document.getElementById("spectrum-view-a").getAnimations({ subtree: true }).every((a) => a.playState === "finished"));
  await assertReachable(page, "#spectrum-svg-a");
  return screenPixels(page, await page.locator("#spectrum-svg-a").boundingBox());
}

test("the fine curve fades into the panel over its left and right 7 %", async () => {
  const { page, context, errors } = await openPage(harness, { width: 936, height: 336 });
  await openFlatTonal(page);
  await page.waitForFunction(() => document.querySelector("#spectrum-view-a path[stroke-width='1.4']")?.getAttribute("d"));
  const pixels = await plotPixels(page);
  const background = brightnessNear(pixels, 190, 18, 0);
  const y = viewY(0);
  const middle = brightnessNear(pixels, 190, y) - background;
  assert.ok(middle >= 120, `the curve is drawn whole in its middle (${middle})`);
  for (const [at, low, high] of [[0.005, 0, 0.2], [0.035, 0.3, 0.7], [0.965, 0.3, 0.7], [0.995, 0, 0.2]]) {
    const faded = brightnessNear(pixels, at * 380, y, 1) - background;
    assert.ok(faded >= low * middle && faded <= high * middle, `at ${(at * 100).toFixed(1)} % of the width the curve reads ${faded} of ${middle}`);
  }
  await screenshot(page, "tonal-fine-edges-936x336", { shows: ["#spectrum-svg-a"] });
  assert.deepEqual(errors, []);
  await context.close();
});

test("the dividers fade out at their top and bottom tenth and each regional line at its first and last 16 %", async () => {
  const { page, context, errors } = await openPage(harness, { width: 936, height: 336 });
  await openFlatTonal(page);
  await page.locator("#spectrum-view-mode-a").click();
  await page.waitForFunction(() => document.querySelector("#spectrum-view-a.broad path[stroke-width='2.2']")?.getAttribute("d"));
  const pixels = await plotPixels(page);
  const brightness = (u, v, reach) => brightnessNear(pixels, u, v, reach);
  const background = brightness(190, 18, 0);

  const divider = viewX(2000);
  const full = brightness(divider, 30) - background;
  assert.ok(full >= 6, `the divider is drawn (${full} over the surface)`);
  for (const v of [0.04 * 120, 0.96 * 120]) {
    const faded = brightness(divider, v) - background;
    assert.ok(faded >= 0.15 * full && faded <= 0.75 * full, `at ${(v / 1.2).toFixed(0)} % of the height the divider is faded, not cut or whole: ${faded} of ${full}`);
  }

  // High-Mid's line (A flat: its offset, +4.8 dB) from 2 kHz to 8 kHz.
  const left = viewX(2000) + 1.5;
  const length = viewX(8000) - 1.5 - left;
  const y = viewY(4.8);
  const middle = brightness(left + length / 2, y) - background;
  assert.ok(middle >= 120, `the regional line is drawn whole in its middle (${middle})`);
  for (const along of [0.03, 0.97]) {
    const faded = brightness(left + along * length, y) - background;
    assert.ok(faded <= 0.5 * middle, `at ${along * 100} % of its length the line is faded in: ${faded} of ${middle}`);
  }
  await screenshot(page, "tonal-broad-fades-936x336", { shows: ["#spectrum-svg-a"] });
  assert.deepEqual(errors, []);
  await context.close();
});

// Readings that repeat the curves already drawn leave the curves parked: no
// path is written. The colour ramps still travel along them in every frame
// while the panel is open, so the drawn traces keep changing on the screen.
test("once the curves have arrived, repeated readings write no path while the ramps keep moving", async () => {
  const a = bandsFrom((i) => -20 - i * 0.5);
  const b = bandsFrom((i) => -15 - Math.sin(i / 3) * 6);
  const { page, context, errors } = await openPage(harness, { config: { answers: {
    getReferenceMeterA: { value: { lufs: -14, shortTerm: -14, momentary: -14, blocks: 10, peak: -3, prepared: true, build: "t", spectrum: a } },
    getReferenceMeterB: { value: { available: true, status: 1, lufs: -11, spectrum: b } },
  } } });
  await page.locator("#header-tonal-btn").click();
  // The eased curves land on both readings.
  await page.evaluate(async () => {
    window.__tonal = (await import("/tonal.js")).tonal;
  });
  await page.waitForFunction(([readA, readB]) => {
    const { shown, target } = window.__tonal;
    return target.a.every((value, i) => value === readA[i]) && target.b.every((value, i) => value === readB[i])
      && ["a", "b"].every((side) => shown[side].every((value, i) => value === target[side][i]));
  }, [a, b], { timeout: 20000 });
  await page.evaluate(() => {
    window.__writes = { paths: 0, ramps: 0 };
    new MutationObserver((records) => {
      for (const record of records) window.__writes[record.attributeName === "d" ? "paths" : "ramps"] += 1;
    }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ["d", "gradientTransform"] });
  });
  const view = page.locator(".spectrum-view.active svg").first();
  const before = await view.screenshot();
  const polls = await page.evaluate(() => ["getReferenceMeterA", "getReferenceMeterB"].map((name) => __backend.callsOf(name).filter((c) => c.answered).length));
  await page.waitForFunction((done) => ["getReferenceMeterA", "getReferenceMeterB"]
    .every((name, i) => __backend.callsOf(name).filter((c) => c.answered).length >= done[i] + 4), polls, { timeout: 20000 });
  const writes = await page.evaluate(() => window.__writes);
  assert.equal(writes.paths, 0, "no path written for repeated readings");
  assert.ok(writes.ramps > 0, "the ramps moved");
  const after = await view.screenshot();
  assert.ok(!before.equals(after), "the traces' colours travelled on the screen");
  await screenshot(page, "tonal-settled-ramp-moving-650x234", { shows: [".spectrum-view.active svg"] });
  assert.deepEqual(errors, []);
  await context.close();
});

test("with the tonal panel drawing, level bars, readouts and EQ bars are written in its frames, not frames of their own", async () => {
  const { page, context, errors } = await openPage(harness, {
    config: { relays: { streamActiveToggle: true } },
    initScript: { path: frameCountScript },
  });
  // Every reading differs from the last, so the curves never settle and the
  // drawing loop runs; the levels change on every answer.
  await page.evaluate(() => {
    let poll = 0;
    const spectrum = () => Array.from({ length: 28 }, (_, i) => -20 - i * 0.5 + (poll % 2) * 6 * Math.sin(i / 3));
    __backend.handle("getReferenceMeterA", () => ({ lufs: -14, shortTerm: -14, momentary: -14, blocks: 10, peak: -3, prepared: true, build: "t", spectrum: spectrum(++poll) }));
    __backend.handle("getReferenceMeterB", () => ({ available: true, status: 1, lufs: -11, spectrum: spectrum(poll + 1) }));
    let level = 0;
    __backend.handle("getMeterLevels", () => {
      level += 1;
      const db = -30 + (level % 10) * 2;
      return { a: db, aI: db, aS: db, aM: db, b: db - 3, bAvailable: true, bI: db - 3, bS: db - 3, bM: db - 3, aBlocks: 1, bNorm: 0, bBlocks: 1 };
    });
  });
  await page.locator("#header-tonal-btn").click();
  await page.waitForFunction(() => document.getElementById("spectrum-view-b").classList.contains("active"));
  const start = await page.evaluate(() => ({
    at: performance.now(), frames: window.__frames.size, levels: __backend.callsOf("getMeterLevels").filter((c) => c.answered).length,
    ...window.__meterWrites,
  }));
  // Forty level answers: about two seconds.
  await page.waitForFunction((n) => __backend.callsOf("getMeterLevels").filter((c) => c.answered).length >= n + 40, start.levels, { timeout: 20000 });
  const end = await page.evaluate(() => ({ at: performance.now(), frames: window.__frames.size, ...window.__meterWrites }));
  const seconds = (end.at - start.at) / 1000;
  const animationFrames = end.frames - start.frames;
  const ownFrames = end.outsideTasks - start.outsideTasks;
  const framesPerSecond = (animationFrames + ownFrames) / seconds;
  console.log(`tonal panel open, levels arriving: ${framesPerSecond.toFixed(1)} frames/s `
    + `(${(animationFrames / seconds).toFixed(1)} animation, ${(ownFrames / seconds).toFixed(1)} of the meters' own)`);
  assert.ok(end.inFrames - start.inFrames >= 40, "the meters were written in the animation's frames");
  assert.equal(end.outside - start.outside, 0, "no meter write outside the animation's frames");
  assert.ok(framesPerSecond <= (animationFrames / seconds) * 1.001);
  assert.deepEqual(errors, []);
  await context.close();
});
