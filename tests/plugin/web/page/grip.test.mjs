// The resize grip: one move call in flight, one end per drag, and a drag that
// never reaches the page underneath.
import assert from "node:assert/strict";
import { test } from "node:test";
import { animationsSettled, assertReachable, openPage, pageFrames, screenshot, useHarness, pauseClockInASecond } from "./harness/page-harness.mjs";

const harness = useHarness();

const resizeCalls = (page) => page.evaluate(() => __backend.callsOf("resizeWindow").map((c) => c.params[0]));
const waitForResizeCalls = (page, count) => page.waitForFunction((n) => __backend.callsOf("resizeWindow").length >= n, count);

async function gripCentre(page) {
  const box = await page.locator("#resize-grip").boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

test("a fast drag keeps one move in flight and ends once", async () => {
  const { page, context, errors } = await openPage(harness);
  await page.evaluate(() => __backend.answerWith("resizeWindow", { withhold: true }));
  const [x, y] = await gripCentre(page);
  await page.mouse.move(x, y);
  await page.mouse.down();
  assert.equal(await page.evaluate(() => document.body.classList.contains("sx-resizing")), true);
  for (let step = 1; step <= 20; ++step) await page.mouse.move(x - step, y - step);
  await waitForResizeCalls(page, 2);
  // Any second move would go out on one of the next frames.
  await pageFrames(page, 3);
  assert.deepEqual(await resizeCalls(page), ["begin", "move"], "no second move while the first is unanswered");

  await page.evaluate(() => __backend.release(__backend.callsOf("resizeWindow").find((c) => c.params[0] === "move"), null));
  await pageFrames(page, 1);
  await page.mouse.move(x - 30, y - 30);
  await waitForResizeCalls(page, 3);
  assert.deepEqual(await resizeCalls(page), ["begin", "move", "move"]);

  await page.mouse.up();
  await page.evaluate(() => document.getElementById("resize-grip").dispatchEvent(new PointerEvent("pointercancel", { bubbles: true })));
  await page.waitForFunction(() => !document.body.classList.contains("sx-resizing"));
  await pageFrames(page);
  assert.deepEqual(await resizeCalls(page), ["begin", "move", "move", "end"], "the drag ends exactly once");
  assert.equal(await page.evaluate(() => document.body.classList.contains("sx-resizing")), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a new press within the settle time of the last release stays a drag", async () => {
  const { page, context } = await openPage(harness, { clock: true });
  await pauseClockInASecond(page);
  const [x, y] = await gripCentre(page);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.up();
  await page.clock.runFor(60);
  await page.mouse.down();
  await page.clock.runFor(300);
  assert.equal(await page.evaluate(() => document.body.classList.contains("sx-resizing")), true, "the old settle timer does not end the new drag");
  await page.mouse.up();
  await page.clock.runFor(130);
  assert.equal(await page.evaluate(() => document.body.classList.contains("sx-resizing")), false);
  assert.deepEqual(await resizeCalls(page), ["begin", "end", "begin", "end"]);
  await context.close();
});

test("a click on the grip switches nothing and keeps focus in the page", async () => {
  const { page, context } = await openPage(harness);
  const [x, y] = await gripCentre(page);
  const releasesBefore = await page.evaluate(() => __backend.callsOf("releaseKeyboardFocusToHost").length);
  await page.mouse.click(x, y);
  await page.mouse.dblclick(x, y);
  await waitForResizeCalls(page, 6);
  await pageFrames(page);
  assert.equal(await page.evaluate(() => __backend.relayValue("streamActiveToggle")), false);
  assert.equal(await page.evaluate(() => __backend.callsOf("releaseKeyboardFocusToHost").length), releasesBefore);
  assert.deepEqual((await resizeCalls(page)).filter((name) => name === "end").length, 3);
  await screenshot(page, "grip-650x234");
  await context.close();
});

test("without the native there is no grip", async () => {
  const { page, context } = await openPage(harness, { config: { functions: ["getPreviewState", "passThrough"] } });
  assert.equal(await page.evaluate(() => document.getElementById("resize-grip").hidden), true);
  await context.close();
});

const heightAt = (width) => Math.round((width * 194) / 540);

// The panel's box in design pixels, once nothing moves.
async function settledBox(page, selector) {
  await animationsSettled(page);
  return assertReachable(page, selector);
}

// A header panel left open while the grip resizes the window lands where the
// same panel opened at the new size lands, with its B column and B's half of
// the switch in view.
for (const { panel, chip, inside, from, to } of [
  { panel: "#loudness-centre", chip: "#header-loudness-btn", inside: '.loudness-side[data-side="b"] .loudness-heading', from: 930, to: 799 },
  { panel: "#loudness-centre", chip: "#header-loudness-btn", inside: '.loudness-side[data-side="b"] .loudness-heading', from: 649, to: 949 },
  { panel: "#search-panel", chip: "#unified-search-btn", inside: "#search-input", from: 930, to: 649 },
]) {
  test(`${panel} open during a grip drag from ${from} to ${to} wide is placed again once the drag settles`, async () => {
    const { page, context } = await openPage(harness, { width: from, height: heightAt(from) });
    await page.click(chip);
    await settledBox(page, panel);
    const [x, y] = await gripCentre(page);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.setViewportSize({ width: to, height: heightAt(to) });
    await page.waitForFunction((width) => innerWidth === width, to);
    await page.mouse.up();
    await page.waitForFunction(() => !document.body.classList.contains("sx-resizing"));
    const afterDrag = await settledBox(page, panel);
    await assertReachable(page, inside);
    await screenshot(page, `grip-${panel.slice(1)}-${from}-to-${to}`, { shows: [panel, inside, "#b-btn"] });

    await page.click(chip);
    await page.waitForFunction((selector) => document.querySelector(selector).inert, panel);
    await animationsSettled(page);
    await page.click(chip);
    const reopened = await settledBox(page, panel);
    for (const edge of ["left", "top", "right", "bottom"]) {
      assert.ok(Math.abs(afterDrag[edge] - reopened[edge]) < 0.6, `${edge}: ${afterDrag[edge].toFixed(2)} after the drag, ${reopened[edge].toFixed(2)} reopened`);
    }
    await context.close();
  });
}
