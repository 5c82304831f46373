// The loop hint: a drawn pointer that sweeps out a ringed zone on the bar the
// first time a section is armed, and fades when the user takes over.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, screenshot, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();
const HINT_MS = 2900;

// Holds the hint's drawing at a fraction of its run and measures it against the bar.
const hintAt = (page, fraction) => page.evaluate(([at, total]) => {
  const demo = document.getElementById("loop-demo");
  const parts = { zone: demo.querySelector(".loop-demo-zone"), pointer: demo.querySelector(".loop-demo-pointer") };
  const bar = document.getElementById("np-progress-track").getBoundingClientRect();
  const seen = { names: [] };
  for (const [name, node] of Object.entries(parts)) {
    for (const animation of node.getAnimations()) {
      seen.names.push(`${animation.animationName} ${animation.effect.getComputedTiming().duration}`);
      animation.pause();
      animation.currentTime = at * total;
    }
    const rect = node.getBoundingClientRect();
    seen[name] = { left: (rect.left - bar.left) / bar.width, right: (rect.right - bar.left) / bar.width, opacity: Number(getComputedStyle(node).opacity) };
  }
  seen.ring = getComputedStyle(parts.zone).borderTopColor;
  seen.radius = getComputedStyle(parts.zone).borderTopLeftRadius;
  return seen;
}, [fraction, HINT_MS]);

const near = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 0.01, `${what}: ${actual} is not ${expected}`);

test("arming the loop the first time draws a pointer sweeping out a ringed zone", async () => {
  const { page, context, errors } = await openPage(harness, { width: 540, height: 194, clock: "paused" });
  await page.locator("#loop-toggle-btn").click();
  assert.equal(await page.evaluate(() => document.getElementById("loop-demo").className), "run");

  const start = await hintAt(page, 0.2);
  assert.deepEqual(start.names.sort(), [`loop-demo-pointer ${HINT_MS}`, `loop-demo-zone ${HINT_MS}`]);
  near(start.pointer.left, 0.3, "the pointer presses at 30 %");
  near(start.zone.right - start.zone.left, 0, "the zone starts empty");
  assert.equal(start.pointer.opacity, 1);

  const middle = await hintAt(page, 0.41);
  near(middle.pointer.left, middle.zone.right, "the pointer's tip draws the zone's edge");
  assert.ok(middle.zone.right > 0.4 && middle.zone.right < 0.6, "halfway through the drag");
  assert.equal(middle.ring, "rgb(74, 222, 128)");
  assert.equal(middle.radius, "2px");
  await screenshot(page, "loop-hint-dragging-540x194");

  const end = await hintAt(page, 0.75);
  near(end.zone.left, 0.3, "zone start");
  near(end.zone.right, 0.7, "zone end");
  near(end.pointer.left, 0.7, "the pointer rests at the end");
  await screenshot(page, "loop-hint-drawn-540x194");
  assert.equal((await hintAt(page, 1)).zone.opacity, 0, "the drawing has faded by the end");

  await page.clock.runFor(HINT_MS);
  assert.equal(await page.evaluate(() => document.getElementById("loop-demo").className), "");
  assert.deepEqual(errors, []);
  await context.close();
});

test("clicking the loop button again fades a running hint, and it plays only once", async () => {
  const { page, context } = await openPage(harness, { clock: "paused" });
  const demoClass = () => page.evaluate(() => document.getElementById("loop-demo").className);
  await page.locator("#loop-toggle-btn").click();
  await page.clock.runFor(1000);
  await page.locator("#loop-toggle-btn").click();
  assert.equal(await demoClass(), "run fading");
  await page.clock.runFor(140);
  assert.equal(await demoClass(), "");
  await page.locator("#loop-toggle-btn").click();
  await page.locator("#loop-toggle-btn").click();
  assert.equal(await demoClass(), "", "a second arming shows no hint");
  await context.close();
});
