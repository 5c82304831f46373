// The cover's open hint: shown while the pointer is over the cover, put away
// when the pointer leaves, the window loses focus or the page is hidden.
import assert from "node:assert/strict";
import { test } from "node:test";
import { animationsSettled, openPage, pageFrames, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();

const hintState = (page) => page.evaluate(() => {
  const box = document.getElementById("np-artwork-box");
  return {
    shown: getComputedStyle(document.getElementById("np-artwork-open-hint")).opacity === "1",
    dismissed: box.classList.contains("artwork-hint-dismissed"),
  };
});

async function hoverCover(page) {
  const box = await page.locator("#np-artwork-box").boundingBox();
  await page.mouse.move(box.x + 10, box.y + 10);
  await page.mouse.move(box.x + 12, box.y + 12);
  await page.waitForFunction(() => document.getElementById("np-artwork-box").classList.contains("artwork-pointer-hover"));
  await animationsSettled(page, "#np-artwork-box");
}

test("hiding the page puts the open hint away, and the pointer moving over the cover again brings it back", async () => {
  const { page, context, errors } = await openPage(harness);
  await hoverCover(page);
  assert.deepEqual(await hintState(page), { shown: true, dismissed: false });

  // Headless Chromium never hides a page (minimised windows and background tabs
  // stay visible), so the engine's hidden state is stood in for: the page reads
  // the same property and gets the same event.
  const setVisibility = (state) => page.evaluate((value) => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => value });
    document.dispatchEvent(new Event("visibilitychange"));
  }, state);
  await setVisibility("visible");
  await pageFrames(page);
  await animationsSettled(page, "#np-artwork-box");
  assert.deepEqual(await hintState(page), { shown: true, dismissed: false }, "only hiding puts it away");
  await setVisibility("hidden");
  await setVisibility("visible");
  await page.waitForFunction(() => document.getElementById("np-artwork-box").classList.contains("artwork-hint-dismissed"));
  await animationsSettled(page, "#np-artwork-box");
  assert.deepEqual(await hintState(page), { shown: false, dismissed: true });

  await hoverCover(page);
  assert.deepEqual(await hintState(page), { shown: true, dismissed: false });
  assert.deepEqual(errors, []);
  await context.close();
});
