// Keyboard focus shows on the screen: every control that Tab reaches, other
// than a text field (which has a look of its own), is ringed in the brand
// orange once the keyboard has brought focus to it.
import assert from "node:assert/strict";
import { test } from "node:test";
import { animationsSettled, openPage, screenPixels, screenshot, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();
// The brand orange, also where a dimmed row draws it at part strength: red
// well above green, green above blue.
const isOrange = ([red, green, blue]) => red >= 90 && red - green >= 40 && green - blue >= 10;

// Tab until `selector` has the keyboard; fails when the tab order never reaches it.
async function tabTo(page, selector) {
  for (let presses = 0; presses < 40; ++presses) {
    if (await page.evaluate((s) => document.activeElement?.matches(s), selector)) return;
    await page.keyboard.press("Tab");
  }
  assert.fail(`Tab never reached ${selector}`);
}

// Orange pixels in and just round the drawn box.
async function orangeRoundBox(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  const margin = 4;
  const clip = { x: Math.max(0, box.x - margin), y: Math.max(0, box.y - margin), width: box.width + 2 * margin, height: box.height + 2 * margin };
  const pixels = await screenPixels(page, clip);
  let count = 0;
  for (let y = 0; y < pixels.height; ++y) {
    for (let x = 0; x < pixels.width; ++x) {
      if (isOrange(pixels.at(x, y))) count += 1;
    }
  }
  return { count, perimeter: 2 * (box.width + box.height) };
}

// [what takes the keyboard, what is drawn for it, how to get there]
const CONTROLS = [
  ["#np-artwork-box", "#np-artwork-box", null],
  ["#gain-slider", "#gain-knob-row", null],
  ['#search-service-settings input[type="checkbox"]', '#search-service-settings .settings-check-box', (page) => page.locator("#settings-pick").click()],
];

for (const [width, height] of [[650, 234], [936, 336]]) {
  test(`keyboard focus is ringed in orange on the cover, the gain slider and a settings box at ${width} x ${height}`, async () => {
    const { page, context } = await openPage(harness, { width, height });
    for (const [focusable, drawn, reach] of CONTROLS) {
      if (reach) await reach(page);
      await animationsSettled(page);
      const before = await orangeRoundBox(page, drawn);
      await tabTo(page, focusable);
      await animationsSettled(page);
      const after = await orangeRoundBox(page, drawn);
      assert.equal(before.count, 0, `${drawn}: no orange round it before it has the keyboard`);
      assert.ok(after.count >= 0.8 * after.perimeter, `${drawn}: ${after.count} orange pixels round a perimeter of ${after.perimeter.toFixed(0)}`);
      await screenshot(page, `focus-${focusable.replace(/[^a-z]+/gi, "-")}-${width}x${height}`);
    }
    await context.close();
  });
}
