// The settings sheet: opening and closing, the pass-through page and its
// status lines, the update chip and the support address copy.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, screenshot, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();

const passThrough = (over = {}) => ({
  enabled: false, keepPlaying: false, keepPlayingLive: false, platform: true, helperSeen: true,
  supported: true, permitted: true, playing: false, ...over,
});

const sheet = (page) => page.evaluate(() => ({
  open: document.getElementById("settings-menu").classList.contains("open"),
  page: document.getElementById("settings-menu").dataset.page,
  pageShown: !document.getElementById("settings-passthrough").hidden,
  mode: document.getElementById("settings-pick").dataset.mode,
  byline: document.querySelector(".wordmark-byline").classList.contains("visible"),
  status: document.getElementById("pass-through-status").textContent,
  enable: [document.getElementById("pass-through-toggle").checked, document.getElementById("pass-through-toggle").disabled],
  keep: [document.getElementById("pass-through-keep-toggle").checked, document.getElementById("pass-through-keep-toggle").disabled],
  keepFaded: document.querySelector(".pass-through-keep").classList.contains("disabled"),
  gainTarget: !document.getElementById("gain-target").hidden,
  navShown: getComputedStyle(document.getElementById("service-search-nav")).visibility === "visible",
}));

test("the status line follows the pass-through status", async () => {
  const cases = [
    [null, ""],
    [passThrough({ platform: false }), "Not available on this computer."],
    [passThrough(), "Off. Your reference plays from the computer, beside the DAW."],
    [passThrough({ enabled: true, helperSeen: false }), "On. Connecting to the audio helper…"],
    [passThrough({ enabled: true, supported: false }), "Needs Windows 10 version 2004 or later. Your reference plays as before."],
    [passThrough({ enabled: true, playing: true, sourceKnown: false }), "On. The reference is playing through your DAW."],
    [passThrough({ enabled: true, sourceKnown: false }), "On. Unknown source: play your reference so Duo Flect can see which app it is in."],
    [passThrough({ enabled: true, sourceKnown: true, sourceFound: false }), "On. Waiting for the app playing your reference. Press play in it."],
    [passThrough({ enabled: true, sourceKnown: 0 }), "On. Select B to hear the reference through your DAW."],
  ];
  const { page, context } = await openPage(harness);
  const seen = await page.evaluate(async (list) => {
    const m = await import("http://duoflect.page/settings.js");
    return list.map(([status]) => m.describePassThrough(status));
  }, cases);
  assert.deepEqual(seen, cases.map(([, text]) => text));
  await context.close();
});

test("opening, the pass-through page, its checkboxes and the failed status", async () => {
  const { page, context, errors } = await openPage(harness, { config: { answers: { passThrough: { value: passThrough() } } } });
  await page.locator("#header-loudness-btn").click();
  await page.locator("#settings-pick").click();
  let seen = await sheet(page);
  assert.deepEqual([seen.open, seen.page, seen.pageShown, seen.mode, seen.byline, seen.navShown], [true, "services", false, "x", true, false]);
  assert.equal(await page.evaluate(() => document.getElementById("loudness-centre").classList.contains("active")), false, "the sheet closes the loudness panel");
  await screenshot(page, "settings-services-650x234");
  await page.locator('[data-settings-page="passthrough"]').click();
  seen = await sheet(page);
  assert.deepEqual([seen.page, seen.pageShown], ["passthrough", true]);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll("[data-settings-page]")].map((b) => b.getAttribute("aria-expanded"))), ["false", "true"]);
  await page.waitForFunction(() => document.getElementById("pass-through-status").textContent.startsWith("Off."));
  seen = await sheet(page);
  assert.deepEqual([seen.enable, seen.keep, seen.keepFaded, seen.gainTarget], [[false, false], [false, true], true, false]);
  await page.waitForTimeout(300);
  await screenshot(page, "settings-passthrough-650x234");

  // Turning it on while the helper is not answering.
  // Polls report it off until it is set, so a poll racing the click cannot tick the box first.
  await page.evaluate((s) => {
    let enabled = false;
    __backend.handle("passThrough", (params) => {
      if (params[0] === "set") enabled = params[1];
      return { ...s, enabled };
    });
  }, passThrough({ enabled: true, helperSeen: false, keepPlaying: true, keepPlayingLive: true }));
  await page.locator('label:has(#pass-through-toggle)').click();
  await page.waitForFunction(() => document.getElementById("pass-through-status").textContent === "On. Connecting to the audio helper…");
  seen = await sheet(page);
  assert.deepEqual([seen.enable[0], seen.keep, seen.keepFaded, seen.gainTarget], [true, [true, false], false, true]);
  assert.equal(await page.evaluate(async () => (await import("http://duoflect.page/page-state.js")).pageState.keepPlayingLive), true);
  assert.deepEqual(await page.evaluate(() => __backend.callsOf("passThrough").filter((c) => c.params.length).map((c) => c.params)), [["set", true]]);

  await page.locator("label.pass-through-keep").click();
  await page.waitForFunction(() => __backend.callsOf("passThrough").some((c) => c.params[0] === "keep"));
  assert.deepEqual(await page.evaluate(() => __backend.callsOf("passThrough").find((c) => c.params[0] === "keep").params), ["keep", false]);

  // A failed status leaves everything off and disabled.
  await page.evaluate(() => __backend.handle("passThrough", () => null));
  await page.waitForFunction(() => document.getElementById("pass-through-status").textContent === "");
  seen = await sheet(page);
  assert.deepEqual([seen.enable, seen.keep, seen.gainTarget], [[false, true], [false, true], false]);

  await page.locator("#settings-pick").click();
  seen = await sheet(page);
  assert.deepEqual([seen.open, seen.mode, seen.byline], [false, "spanner", false]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("update chip: shown only when available and never over the open sheet", async () => {
  for (const [answer, shown] of [[{ value: { available: true, latest: "2.3.0" } }, true], [{ value: { available: false } }, false], [{ withhold: true }, false]]) {
    const { page, context } = await openPage(harness, { config: { answers: { checkForUpdate: answer } } });
    // A loaded machine may answer late: wait for the answer itself, not a fixed time.
    await page.waitForFunction((withheld) => __backend.callsOf("checkForUpdate").some((call) => withheld || call.answered), Boolean(answer.withhold));
    await page.waitForTimeout(100);
    const visible = () => page.evaluate(() => {
      const chip = document.getElementById("update-btn");
      return !chip.hidden && getComputedStyle(chip).visibility === "visible" && chip.getBoundingClientRect().width > 0;
    });
    assert.equal(await visible(), shown, JSON.stringify(answer));
    if (shown) {
      await screenshot(page, "update-chip-650x234");
      await page.locator("#update-btn").click();
      assert.equal(await page.evaluate(() => __backend.callsOf("openUpdatePage").length), 1);
      await page.locator("#settings-pick").click();
      assert.equal(await visible(), false, "hidden while the sheet is open");
    }
    await context.close();
  }
});

test("support copy: the address through the native, the tick kept 1400 ms after the latest copy", async () => {
  const { page, context } = await openPage(harness, { clock: true });
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  await page.locator("#settings-pick").click();
  const copied = () => page.evaluate(() => [document.getElementById("support-copy-btn").classList.contains("copied"), document.getElementById("support-copy-btn").title]);
  await page.locator("#support-copy-btn").click();
  await page.clock.runFor(10);
  assert.deepEqual(await copied(), [true, "Copied"]);
  const address = await page.evaluate(() => document.getElementById("support-address").textContent);
  assert.deepEqual(await page.evaluate(() => __backend.callsOf("copyToClipboard").map((c) => c.params)), [[address]]);
  await page.clock.runFor(1000);
  await page.locator("#support-copy-btn").click();
  await page.clock.runFor(1000);
  assert.deepEqual(await copied(), [true, "Copied"], "the second copy restarted the 1400 ms");
  await page.clock.runFor(500);
  assert.deepEqual(await copied(), [false, "Copy email address"]);

  // A refused copy changes nothing on screen when the other ways fail too.
  await page.evaluate(() => {
    __backend.answerWith("copyToClipboard", { value: false });
    Object.defineProperty(navigator, "clipboard", { value: undefined });
    document.execCommand = () => false;
  });
  await page.locator("#support-copy-btn").click();
  await page.clock.runFor(10);
  assert.deepEqual(await copied(), [false, "Copy email address"]);
  await context.close();
});

test("each settings page carries a hidden back button", async () => {
  const { page, context } = await openPage(harness);
  await page.locator("#settings-pick").click();
  await page.locator('[data-settings-page="passthrough"]').click();
  const backs = await page.evaluate(() => ["settings-services", "settings-passthrough"].map((id) => {
    const buttons = document.getElementById(id).querySelectorAll(":scope > .settings-back");
    return [...buttons].map((b) => ({ text: b.textContent, name: b.getAttribute("aria-label"), display: getComputedStyle(b).display }));
  }));
  const expected = { text: "\u2039 Back", name: "Back to settings", display: "none" };
  assert.deepEqual(backs, [[expected], [expected]]);
  await context.close();
});
