// The settings sheet: opening and closing, the pass-through page and its
// status lines, the update chip and the support address copy.
import assert from "node:assert/strict";
import { test } from "node:test";
import { animationsSettled, assertReachable, openPage, screenPixels, screenshot, useHarness, pauseClockInASecond, setWindowSize } from "./harness/page-harness.mjs";

const harness = useHarness();

const passThrough = (over = {}) => ({
  enabled: false, keepPlaying: false, keepPlayingLive: false, platform: true, helperSeen: true,
  supported: true, permitted: true, playing: false, ...over,
});

// What the pass-through page shows, every part of it to be seen and reached.
const PASS_THROUGH_PAGE = [
  ".wordmark-byline", ".wordmark-maker", '[data-settings-page="services"]', '[data-settings-page="passthrough"]', "#replay-tutorial",
  "label:has(#pass-through-toggle)", "#pass-through-status", "label.pass-through-keep", ".pass-through-keep-hint",
  "#support-address", "#support-copy-btn", "#settings-version", "#settings-pick",
];

const LINUX_NEEDS = "Needs a sound server that mixes in floating point, such as PipeWire. Your reference plays as before.";

// The red of the enable box's fill as drawn on screen (a corner, clear of the tick).
const enableBoxShade = async (page) => {
  await animationsSettled(page, "#settings-passthrough");
  const pixels = await screenPixels(page, await page.locator("label:has(#pass-through-toggle) .settings-check-box").boundingBox());
  return pixels.at(3, 3)[0];
};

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
    [passThrough({ enabled: true, supported: false, system: "windows" }), "Needs Windows 10 version 2004 or later. Your reference plays as before."],
    [passThrough({ enabled: true, supported: false, system: "linux" }), LINUX_NEEDS],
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
  await screenshot(page, "settings-services-650x234", { shows: ["#search-service-settings", ".wordmark-byline", '[data-settings-page="services"]'] });
  await page.locator('[data-settings-page="passthrough"]').click();
  seen = await sheet(page);
  assert.deepEqual([seen.page, seen.pageShown], ["passthrough", true]);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("settings-services")).display), "none", "the services page is gone");
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll("[data-settings-page]")].map((b) => b.getAttribute("aria-expanded"))), ["false", "true"]);
  await page.waitForFunction(() => document.getElementById("pass-through-status").textContent.startsWith("Off."));
  seen = await sheet(page);
  assert.deepEqual([seen.enable, seen.keep, seen.keepFaded, seen.gainTarget], [[false, false], [false, true], true, false]);
  await screenshot(page, "settings-passthrough-650x234", { shows: PASS_THROUGH_PAGE });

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

  await assertReachable(page, "label.pass-through-keep");
  await page.locator("label.pass-through-keep").click();
  await page.waitForFunction(() => __backend.callsOf("passThrough").some((c) => c.params[0] === "keep"));
  await assertReachable(page, "label.pass-through-keep", "still in place after the click");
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
    // The chip is painted in the answer's own task: one frame later the answer is on screen.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const visible = () => page.evaluate(() => {
      const chip = document.getElementById("update-btn");
      return !chip.hidden && getComputedStyle(chip).visibility === "visible" && chip.getBoundingClientRect().width > 0;
    });
    assert.equal(await visible(), shown, JSON.stringify(answer));
    if (shown) {
      await screenshot(page, "update-chip-650x234", { shows: ["#update-btn"] });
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
  await pauseClockInASecond(page);
  await page.locator("#settings-pick").click();
  const copied = () => page.evaluate(() => [document.getElementById("support-copy-btn").classList.contains("copied"), document.getElementById("support-copy-btn").title]);
  // Clicked, then left as a user's pointer moves on: a pressed control's title is set aside until the pointer leaves it.
  const copy = async () => {
    await page.locator("#support-copy-btn").click();
    await page.mouse.move(0, 0);
  };
  await copy();
  await page.clock.runFor(10);
  assert.deepEqual(await copied(), [true, "Copied"]);
  const address = await page.evaluate(() => document.getElementById("support-address").textContent);
  assert.deepEqual(await page.evaluate(() => __backend.callsOf("copyToClipboard").map((c) => c.params)), [[address]]);
  await page.clock.runFor(1000);
  await copy();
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
  await copy();
  await page.clock.runFor(10);
  assert.deepEqual(await copied(), [false, "Copy email address"]);
  await context.close();
});
// As a user goes there: a header panel is open and has settled when the
// settings button is pressed, and the pass-through page is chosen while the
// panel is still going; the page is drawn whole over whatever was open.
test("the pass-through page is seen whole over whichever header panel was open", async () => {
  const panels = [
    ["loudness", "#header-loudness-btn", "#loudness-centre"],
    ["stereo", "#header-stereo-btn", "#stereo-centre"],
    ["tonal", "#header-tonal-btn", "#spectrum-view-a"],
    ["search", "#unified-search-btn", "#search-panel"],
  ];
  for (const [name, chip, panel] of panels) {
    const { page, context, errors } = await openPage(harness, { config: { answers: { passThrough: { value: passThrough() } } } });
    await page.locator(chip).click();
    await assertReachable(page, panel, `${name} panel open`);
    await animationsSettled(page);
    await page.evaluate(() => {
      document.getElementById("settings-pick").click();
      document.querySelector('[data-settings-page="passthrough"]').click();
    });
    await page.waitForFunction(() => document.getElementById("pass-through-status").textContent.startsWith("Off."));
    await screenshot(page, `settings-passthrough-over-${name}-650x234`, { shows: PASS_THROUGH_PAGE });
    assert.equal(await page.evaluate(() => document.querySelector(".measurement-panel.active") === null), true, `${name}: no measurement panel left open`);
    assert.deepEqual(errors, []);
    await context.close();
  }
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

// Boxes in design pixels; the stage's zoom makes them the same at every window size.
async function boxes(page, selectors) {
  const found = {};
  for (const [name, selector] of Object.entries(selectors)) found[name] = await assertReachable(page, selector, name);
  return found;
}

const near = (actual, expected, what, slack = 0.6) => assert.ok(Math.abs(actual - expected) <= slack, `${what}: ${actual} instead of ${expected}`);

test("the pass-through page is seen whole at each window size, laid out as the sheet's flat tables give it", async () => {
  // One page taken through the sizes; the sheet is shut before each, so it
  // opens at that size.
  const { page, context, errors } = await openPage(harness, { width: 540, height: 194, config: { answers: { passThrough: { value: passThrough() } } } });
  for (const [width, height] of [[540, 194], [780, 280], [936, 336]]) {
    await setWindowSize(page, width, height);
    await page.locator("#settings-pick").click();
    await page.locator('[data-settings-page="passthrough"]').click();
    await page.waitForFunction(() => document.getElementById("pass-through-status").textContent.startsWith("Off."));
    const at = `${width}x${height}`;
    await screenshot(page, `settings-passthrough-${at}`, { shows: PASS_THROUGH_PAGE });
    const b = await boxes(page, {
      sheet: "#settings-menu", first: '[data-settings-page="services"]', second: '[data-settings-page="passthrough"]', replay: "#replay-tutorial",
      fieldset: ".pass-through-settings", enable: "label:has(#pass-through-toggle)", keep: "label.pass-through-keep",
      hint: ".pass-through-keep-hint", line: "#settings-support-line", address: "#support-address", copy: "#support-copy-btn",
      version: "#settings-version", byline: ".wordmark-byline",
    });
    const where = (what) => `${at} ${what}`;
    for (const [key, value] of Object.entries({ left: 0, top: 37, width: 540, height: 157 })) near(b.sheet[key], value, where(`sheet ${key}`));
    // Categories: 130 x 20, 4 apart, 14 px in from the left, centred in the body above the footer (y 45 to 172).
    for (const [button, index] of [[b.first, 0], [b.second, 1], [b.replay, 2]]) {
      near(button.left, 14, where("category left"));
      near(button.width, 130, where("category width"));
      near(button.height, 20, where("category height"));
      near(button.top, b.first.top + index * 24, where("category spacing"));
    }
    near((b.first.top + b.replay.bottom) / 2, 108.5, where("categories centred"));
    // The page: 270 px wide, centred in the right column (x 154 to 526), the keep row under the status line.
    near(b.fieldset.width, 270, where("fieldset width"));
    near(b.fieldset.left + 135, 340, where("fieldset centred"));
    near((b.fieldset.top + b.fieldset.bottom) / 2, 108.5, where("fieldset centred vertically"));
    near(b.enable.height, 28, where("row height"));
    assert.ok(b.keep.top > b.enable.bottom && b.hint.top > b.keep.bottom, where("rows in order"));
    // Footer: the version at the bottom-left, then the support line centred, both 8 px from the bottom.
    near(b.version.left, 14, where("version left"));
    near(b.version.bottom, 186, where("version bottom"));
    near((b.line.left + b.line.right) / 2, 270, where("support line centred"));
    near(b.line.bottom, 186, where("support line bottom"));
    assert.ok(b.version.right < b.address.left, where("the version comes before the support address"));
    near(b.copy.width, 18, where("copy width"));
    near(b.copy.height, 18, where("copy height"));
    near(b.copy.left - b.address.right, 4, where("copy after the address"));
    near((b.copy.top + b.copy.bottom) / 2, (b.address.top + b.address.bottom) / 2, where("copy centred on the address"));
    // The byline ends 3 px above the bar's content edge (y 32), beside the wordmark.
    near(b.byline.bottom, 29, where("byline bottom"));
    await page.locator("#settings-pick").click();
    await page.waitForFunction(() => getComputedStyle(document.getElementById("settings-menu")).visibility === "hidden");
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("the sheet fades in and out over 0.2 s and its categories light under the pointer", async () => {
  const { page, context } = await openPage(harness, { width: 540, height: 194 });
  // The press and the reading in one task: the fade has just begun, however busy the machine.
  const pressAndRead = () => page.evaluate(() => {
    const sheet = document.getElementById("settings-menu");
    document.getElementById("settings-pick").click();
    const running = sheet.getAnimations().find((animation) => animation.transitionProperty === "opacity");
    return { fade: running ? running.effect.getTiming().duration : null, visibility: getComputedStyle(sheet).visibility };
  });
  assert.deepEqual(await pressAndRead(), { fade: 200, visibility: "visible" }, "a fade in runs");
  await assertReachable(page, '[data-settings-page="passthrough"]');
  await page.locator('[data-settings-page="passthrough"]').hover();
  await page.waitForFunction(() => {
    const style = getComputedStyle(document.querySelector('[data-settings-page="passthrough"]'));
    return style.backgroundColor === "rgb(52, 52, 59)" && style.color === "rgb(242, 242, 245)";
  });
  const ellipsis = await page.evaluate(() => {
    const button = document.querySelector('[data-settings-page="passthrough"]');
    button.textContent = "Pass-through of the reference through the host's own channel";
    const answer = [button.getBoundingClientRect().width, getComputedStyle(button).textOverflow, button.scrollWidth > button.clientWidth];
    button.textContent = "Pass-through";
    return answer;
  });
  assert.deepEqual(ellipsis, [130, "ellipsis", true]);
  assert.deepEqual(await pressAndRead(), { fade: 200, visibility: "visible" }, "a fade out runs, the sheet still shown meanwhile");
  await page.waitForFunction(() => getComputedStyle(document.getElementById("settings-menu")).visibility === "hidden");
  await context.close();
});

test("the update chip sits centred between the wordmark and the navigation, its label 8.5 px regular", async () => {
  const { page, context } = await openPage(harness, { width: 540, height: 194, config: { answers: { checkForUpdate: { value: { available: true, latest: "2.3.0" } } } } });
  for (const [width, height] of [[540, 194], [780, 280]]) {
    await setWindowSize(page, width, height);
    const chip = await assertReachable(page, "#update-btn", `${width}x${height}: #update-btn`);
    const wordmark = await assertReachable(page, "#wordmark", `${width}x${height}: #wordmark`);
    const nav = await assertReachable(page, "#service-search-nav", `${width}x${height}: #service-search-nav`);
    near(chip.left - wordmark.right, nav.left - chip.right, `${width}x${height} chip centred`);
    near(chip.height, 22, `${width}x${height} chip height`);
    assert.deepEqual(await page.evaluate(() => [getComputedStyle(document.querySelector("#update-btn span")).fontSize, getComputedStyle(document.querySelector("#update-btn span")).fontWeight]), ["8.5px", "400"]);
  }
  await context.close();
});

test("where pass-through cannot run, its box keeps the stored choice, which can be undone, and the tour's pass-through step says why", async () => {
  const { page, context, errors } = await openPage(harness, { width: 540, height: 194, config: { answers: { beginTutorial: { value: "none" } } } });
  // A helper on Linux that answers but cannot capture an application here.
  await page.evaluate((s) => {
    let enabled = false;
    __backend.handle("passThrough", (params) => {
      if (params[0] === "set") enabled = params[1];
      return { ...s, enabled };
    });
  }, passThrough({ supported: false, system: "linux" }));
  await page.locator("#settings-pick").click();
  await page.locator('[data-settings-page="passthrough"]').click();
  await page.waitForFunction(() => document.getElementById("pass-through-status").textContent.startsWith("Off."));
  await assertReachable(page, "label:has(#pass-through-toggle)");
  await page.locator("label:has(#pass-through-toggle)").click();
  const needs = LINUX_NEEDS;
  await page.waitForFunction((text) => document.getElementById("pass-through-status").textContent === text, needs);
  let seen = await sheet(page);
  assert.deepEqual([seen.enable, seen.keep, seen.gainTarget], [[true, false], [false, true], false]);
  await screenshot(page, "settings-passthrough-unsupported-540x194", { shows: ["#pass-through-status", "label:has(#pass-through-toggle)"] });
  assert.ok((await enableBoxShade(page)) > 150, "the box is drawn ticked");

  // Polls keep showing the stored choice, and one click undoes it.
  await page.evaluate(() => document.activeElement.blur());
  await page.locator('[data-settings-page="passthrough"]').click();
  await page.waitForFunction(() => __backend.callsOf("passThrough").filter((c) => !c.params.length).length >= 2);
  seen = await sheet(page);
  assert.deepEqual(seen.enable, [true, false], "a poll leaves the stored choice shown");
  await page.locator("label:has(#pass-through-toggle)").click();
  await page.waitForFunction(() => document.getElementById("pass-through-status").textContent.startsWith("Off."));
  seen = await sheet(page);
  assert.deepEqual(seen.enable, [false, false]);
  assert.ok((await enableBoxShade(page)) < 60, "the box is drawn unticked");
  assert.deepEqual(await page.evaluate(() => __backend.callsOf("passThrough").filter((c) => c.params.length).map((c) => c.params)), [["set", true], ["set", false]]);
  await page.locator("label:has(#pass-through-toggle)").click();
  await page.waitForFunction((text) => document.getElementById("pass-through-status").textContent === text, needs);

  await page.evaluate(() => {
    __backend.answerWith("beginTutorial", { value: "paid" });
    __backend.answerWith("tutorialVisible", { value: true });
  });
  await page.locator("#replay-tutorial").click();
  const stepTitle = "Play B through your DAW";
  for (let tries = 0; tries < 16; ++tries) {
    await page.waitForFunction(() => document.querySelector(".tutorial-progress") && !document.querySelector(".tutorial-overlay.stepping"));
    if ((await page.locator(".tutorial-title").textContent()) === stepTitle) break;
    const before = await page.locator(".tutorial-progress").textContent();
    await page.locator('.tutorial-card [data-action="next"]').click();
    await page.waitForFunction((shown) => document.querySelector(".tutorial-progress")?.textContent !== shown, before);
  }
  assert.equal(await page.locator(".tutorial-title").textContent(), stepTitle);
  assert.equal(await page.locator(".tutorial-progress").textContent(), "13/14");
  assert.equal(await page.locator(".tutorial-copy").textContent(),
    `Pass-through plays B through your DAW. Your meters and monitor controls then receive B in the same way as A. ${needs}`);
  assert.deepEqual(errors, []);
  await context.close();
});
