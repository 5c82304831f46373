// The sliding text of a search result: only while hovered, with its own
// timing, a return home when left, and nothing for text that fits.
import assert from "node:assert/strict";
import { test } from "node:test";
import { cover, until, useCatalogueServer } from "./harness/catalogue-server.mjs";
import { screenshot, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();
const server = useCatalogueServer(harness);

const LONG_TITLE = "An Extremely Long Song Title That Cannot Possibly Fit Beside Its Artist (Extended Club Remix)";
const tracks = [
  { title: LONG_TITLE, artist: "Somebody With A Long Name", uri: "spotify:track:long1", durationMs: 242000, artwork: cover("#4a7") },
  { title: "Hi", artist: "Me", uri: "spotify:track:short1", durationMs: 61000, artwork: cover("#a47") },
];

async function openWithResults(options = {}) {
  const opened = await server.open({ ...options, script: () => ({ body: { results: tracks } }) });
  const { page } = opened;
  await page.locator("#unified-search-btn").click();
  await page.locator("#search-input").fill("song");
  await page.locator("#search-input").press("Enter");
  await until(async () => (await page.locator("#search-results .search-result").count()) === 2, "the result rows");
  return opened;
}

// What the text of row n is doing, read back from its animations.
const lineState = (page, n) => page.evaluate((index) => {
  const line = document.querySelectorAll("#search-results .search-result-text > .result-line")[index];
  const box = line.parentElement;
  return {
    overflow: line.scrollWidth - box.clientWidth,
    overflowing: box.classList.contains("overflowing"),
    scrolling: line.classList.contains("scrolling"),
    animations: line.getAnimations().map((a) => {
      const timing = a.effect.getComputedTiming();
      return {
        duration: timing.duration,
        iterations: timing.iterations,
        easing: timing.easing,
        frames: a.effect.getKeyframes().map((f) => ({ offset: f.computedOffset, transform: f.transform, easing: f.easing })),
      };
    }),
  };
}, n);

const setSlideTime = (page, ms) => page.evaluate((t) => {
  const [slide] = document.querySelector("#search-results .result-line").getAnimations();
  slide.pause();
  slide.currentTime = t;
}, ms);
const finishReturn = (page) => page.evaluate(async () => {
  const [back] = document.querySelector("#search-results .result-line").getAnimations();
  back.finish();
  await back.finished;
  await new Promise((resolve) => requestAnimationFrame(resolve));
});
const leaveRows = (page) => page.mouse.move(5, 5);
// Returns are held still once started, so that the test, not the machine's
// speed, decides when one ends.
const holdReturns = (page) => page.evaluate(() => {
  const animate = Element.prototype.animate;
  Element.prototype.animate = function holdReturn(frames, options) {
    const animation = animate.call(this, frames, options);
    if (options?.duration === 450) animation.pause();
    return animation;
  };
});

const close = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 1e-6, `${what}: ${actual} is not ${expected}`);

test("a long result slides while hovered with its own cycle, and a short one stays still", async () => {
  const { page, context, errors } = await openWithResults();
  let state = await lineState(page, 0);
  assert.ok(state.overflow > 1, "the long title overflows its box");
  assert.deepEqual(state.animations, [], "nothing moves before hover");
  await screenshot(page, "search-result-long-title-rest");

  await page.locator("#search-results .search-result").nth(0).hover();
  state = await lineState(page, 0);
  assert.equal(state.animations.length, 1);
  assert.equal(state.scrolling, false, "the band's marquee is not used");
  assert.equal(state.overflowing, true, "the edge fade is on");
  const distance = state.overflow + 16;
  const travel = Math.max(1400, (distance / 34) * 1000);
  const [slide] = state.animations;
  close(slide.duration, 2 * travel + 3 * 900, "cycle");
  assert.equal(slide.iterations, Infinity);
  assert.equal(slide.easing, "linear");
  const cycle = slide.duration;
  const expected = [
    [0, 0, "linear"],
    [900, 0, "cubic-bezier(0.35, 0, 0.65, 1)"],
    [900 + travel, -distance, "linear"],
    [1800 + travel, -distance, "cubic-bezier(0.35, 0, 0.65, 1)"],
    [1800 + 2 * travel, 0, "linear"],
    [cycle, 0, "linear"],
  ];
  assert.equal(slide.frames.length, expected.length);
  slide.frames.forEach((frame, i) => {
    const [at, x, easing] = expected[i];
    close(frame.offset * cycle, at, `keyframe ${i} time`);
    assert.equal(frame.transform, `translateX(${x}px)`);
    assert.equal(frame.easing, easing);
  });

  await setSlideTime(page, 900 + travel / 2);
  await screenshot(page, "search-result-long-title-sliding");

  await page.locator("#search-results .search-result").nth(1).hover();
  state = await lineState(page, 1);
  assert.deepEqual(state.animations, [], "a title that fits does not slide");
  assert.equal(state.overflowing, false);
  assert.deepEqual(errors, []);
  await context.close();
});

test("leaving returns the text home over 450 ms; hovering again during the return slides once it ends", async () => {
  const { page, context, errors } = await openWithResults();
  await holdReturns(page);
  const row = page.locator("#search-results .search-result").nth(0);
  await row.hover();
  const { overflow } = await lineState(page, 0);
  const distance = overflow + 16;
  const travel = Math.max(1400, (distance / 34) * 1000);
  await setSlideTime(page, 900 + travel + 450);
  await leaveRows(page);
  let state = await lineState(page, 0);
  assert.equal(state.animations.length, 1, "only the return runs");
  const [back] = state.animations;
  assert.equal(back.duration, 450);
  assert.equal(back.iterations, 1);
  assert.equal(back.frames[0].easing, "linear");
  assert.equal(back.easing, "cubic-bezier(0.22, 0.7, 0.25, 1)");
  assert.equal(back.frames[0].transform, `matrix(1, 0, 0, 1, ${-distance}, 0)`, "it starts where the slide stopped");
  assert.equal(back.frames[1].transform, "translateX(0px)");

  // Hovered again during the return: the return runs on, then the slide starts anew.
  await row.hover();
  state = await lineState(page, 0);
  assert.deepEqual(state.animations.map((a) => a.duration), [450]);
  await finishReturn(page);
  state = await lineState(page, 0);
  assert.deepEqual(state.animations.map((a) => a.duration), [2 * travel + 2700]);

  // Left at rest position: the return still runs (from 0) and nothing restarts after it.
  await leaveRows(page);
  state = await lineState(page, 0);
  assert.deepEqual(state.animations.map((a) => a.duration), [450]);
  await finishReturn(page);
  assert.deepEqual((await lineState(page, 0)).animations, []);
  assert.deepEqual(errors, []);
  await context.close();
});

test("reduced motion: a hovered result never slides", async () => {
  const { page, context } = await openWithResults();
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.locator("#search-results .search-result").nth(0).hover();
  assert.deepEqual((await lineState(page, 0)).animations, []);
  await leaveRows(page);
  assert.deepEqual((await lineState(page, 0)).animations, []);
  await context.close();
});

test("no slide for a box of width 0 or an overflow of at most 1 px", async () => {
  const { page, context } = await server.open();
  const slides = await page.evaluate(async () => {
    const { updateMarquee } = await import("http://duoflect.page/marquee.js");
    const probe = (width) => {
      const box = document.createElement("span");
      box.className = "search-result-text";
      box.style.cssText = "display: inline-block; font-size: 10.5px;";
      const line = document.createElement("span");
      line.className = "result-line";
      line.textContent = "A title of some length";
      box.append(line);
      document.getElementById("stage").append(box);
      box.style.width = `${width(line.scrollWidth)}px`;
      updateMarquee(line);
      const count = line.getAnimations().length;
      box.remove();
      return count;
    };
    return [probe(() => 0), probe((w) => w - 1), probe((w) => w), probe((w) => w - 2)];
  });
  assert.deepEqual(slides, [0, 0, 0, 1]);
  await context.close();
});
