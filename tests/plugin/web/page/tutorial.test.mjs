// The guided tour: its steps and panels, keys and focus trap, the tour lock
// shared by two pages, and the card's placement.
import assert from "node:assert/strict";
import { test } from "node:test";
import { animationsSettled, openPage, pageFrames, pageModule, screenshot, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();

const PAID = { answers: { beginTutorial: { value: "paid" }, tutorialVisible: { value: true } } };

const progress = (page) => page.locator(".tutorial-progress").textContent();
const title = (page) => page.locator(".tutorial-title").textContent();
const overlayShown = (page) => page.evaluate(() => Boolean(document.querySelector(".tutorial-overlay")));
const callsOf = (page, name) => page.evaluate((n) => __backend.callsOf(n).map((c) => c.params), name);

async function waitForStep(page, text) {
  try {
    await page.waitForFunction((t) => document.querySelector(".tutorial-progress")?.textContent === t
      && !document.querySelector(".tutorial-overlay.stepping"), text, { timeout: 8000 });
  } catch (error) {
    const shown = await page.evaluate(() => document.querySelector(".tutorial-progress")?.textContent ?? "no tour");
    throw new Error(`waiting for step ${text}, the tour shows ${shown}`);
  }
}

async function openTour(options = {}) {
  const opened = await openPage(harness, { ...options, config: { ...PAID, ...options.config, answers: { ...PAID.answers, ...options.config?.answers } } });
  await waitForStep(opened.page, options.firstStep || "1/14");
  return opened;
}

function setHidden(page, hidden) {
  return page.evaluate((value) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => value });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
}

test("an unseen tour walks every step, opens the panels it explains and ends at the settings button", async () => {
  const { page, context, errors } = await openTour();
  assert.deepEqual(await callsOf(page, "beginTutorial"), [[false]]);
  await page.waitForFunction(() => __backend.callsOf("tutorialVisible").length === 1);
  assert.equal(await title(page), "Welcome to Duo Flect");
  assert.equal(await page.evaluate(() => document.getElementById("main-view").inert), true, "the stage behind is inert");
  assert.equal(await page.locator('[data-action="back"]').isDisabled(), true);

  const seen = [];
  for (let step = 1; step <= 14; ++step) {
    await waitForStep(page, `${step}/14`);
    const state = await page.evaluate(() => ({
      title: document.querySelector(".tutorial-title").textContent,
      panelStep: document.querySelector(".tutorial-overlay").classList.contains("panel-step"),
      loudness: document.getElementById("loudness-centre").classList.contains("active"),
      tonal: document.getElementById("spectrum-view-a").classList.contains("active"),
      next: document.querySelector('[data-action="next"]').textContent,
      dim: document.querySelector(".tutorial-panel-dim").getAttribute("d") || "",
    }));
    seen.push(state);
    if (step === 14) break;
    await page.click('.tutorial-card [data-action="next"]');
  }
  assert.deepEqual(seen.map((s) => s.title), [
    "Welcome to Duo Flect", "Your mix and reference", "Reference playback", "Loop your reference",
    "Start B at the same point", "Match the loudness", "Compare loudness", "Compare tonal balance",
    "Find a reference", "Switch search service", "Saved songs", "Streaming quality preview",
    "Play B through your DAW", "Make it yours",
  ]);
  const loudnessStep = seen[6];
  assert.equal(loudnessStep.loudness, true, "the loudness step opens the real panel");
  assert.equal(loudnessStep.panelStep, true);
  assert.match(loudnessStep.dim, /^M0 0H540V194H0Z M/, "the dimming covers the stage with the contour cut out");
  assert.equal(seen[7].loudness, false, "the next step closes it again");
  assert.equal(seen[7].tonal, true);
  assert.equal(seen[8].tonal, false);
  assert.deepEqual(seen.map((s) => s.next), [...Array(13).fill("Next"), "Finish"]);

  await page.click('.tutorial-card [data-action="next"]');
  await page.waitForFunction(() => !document.querySelector(".tutorial-overlay"));
  assert.equal(await page.evaluate(() => document.activeElement.id), "settings-pick");
  assert.equal(await page.evaluate(() => document.getElementById("main-view").inert), false);
  assert.equal(await page.evaluate(() => document.getElementById("stage").classList.contains("tutorial-presenting")), false);

  // Replaying from the settings sheet asks with the force flag.
  await page.click("#settings-pick");
  await page.click("#replay-tutorial");
  await waitForStep(page, "1/14");
  assert.deepEqual(await callsOf(page, "beginTutorial"), [[false], [true]]);
  assert.equal(await page.evaluate(() => document.getElementById("settings-menu").classList.contains("open")), false, "the tour closes the sheet");
  assert.deepEqual(errors, []);
  await context.close();
});

test("with the gain target shown the tour has fifteen steps, and the preview step puts the preview back", async () => {
  const passThrough = { value: { platform: true, enabled: true, helperSeen: true, supported: true, playing: true } };
  const previewState = { value: { enabled: false, supported: true, preset: 0, status: "" } };
  const { page, context } = await openTour({ firstStep: "1/15", config: { answers: { passThrough, getPreviewState: previewState } } });
  assert.equal(await page.evaluate(() => document.getElementById("gain-target").hidden), false);
  for (let step = 1; step < 13; ++step) {
    await page.click('.tutorial-card [data-action="next"]');
    await waitForStep(page, `${step + 1}/15`);
  }
  assert.equal(await title(page), "Streaming quality preview");
  await page.waitForFunction(() => __backend.callsOf("setPreviewControl").length === 1);
  assert.deepEqual(await callsOf(page, "setPreviewControl"), [["previewEnabled", true]]);
  await page.click('.tutorial-card [data-action="back"]');
  await waitForStep(page, "12/15");
  await page.waitForFunction(() => __backend.callsOf("setPreviewControl").length === 2);
  assert.deepEqual((await callsOf(page, "setPreviewControl"))[1], ["previewEnabled", false]);
  await context.close();
});

test("keys stay with the tour: Tab cycles the card's buttons, arrows and Enter move, Escape ends it without the finish", async () => {
  const { page, context } = await openTour();
  await page.evaluate(() => {
    window.__pageKeys = [];
    document.addEventListener("keydown", (event) => window.__pageKeys.push(event.key));
    document.getElementById("np-prev-btn").focus();
  });
  const focusedAction = () => page.evaluate(() => document.activeElement.dataset.action || document.activeElement.className);
  assert.equal(await focusedAction(), "tutorial-card");
  await page.keyboard.press("Tab");
  assert.equal(await focusedAction(), "close");
  await page.keyboard.press("Tab");
  assert.equal(await focusedAction(), "next", "Back is disabled on the first step");
  await page.keyboard.press("Tab");
  assert.equal(await focusedAction(), "close");
  await page.keyboard.press("Shift+Tab");
  assert.equal(await focusedAction(), "next");

  await page.keyboard.press("Space");
  await waitForStep(page, "2/14");
  await page.keyboard.press("Enter");
  await waitForStep(page, "3/14");
  await page.keyboard.press("ArrowLeft");
  await waitForStep(page, "2/14");
  await page.keyboard.press("ArrowRight");
  await waitForStep(page, "3/14");
  // With the card itself focused, Space presses nothing and other keys do nothing.
  await page.keyboard.press("a");
  await page.keyboard.press("Space");
  assert.equal(await progress(page), "3/14");
  await page.keyboard.press("Enter");
  await waitForStep(page, "4/14");

  // Focus that wanders outside the overlay comes back to the card.
  await page.evaluate(() => {
    const outside = document.createElement("button");
    outside.id = "outside";
    document.body.append(outside);
    outside.focus();
  });
  assert.equal(await focusedAction(), "tutorial-card");

  const focusBefore = await page.evaluate(() => document.activeElement.className);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".tutorial-overlay"));
  assert.deepEqual(await page.evaluate(() => window.__pageKeys), [], "no key reached the page's own handlers");
  assert.notEqual(await page.evaluate(() => document.activeElement.id), "settings-pick", "Escape runs no finish");
  assert.notEqual(focusBefore, "");
  assert.equal(await page.evaluate(() => [...document.getElementById("stage").children].some((child) => child.inert)), false, "inert values restored");
  await context.close();
});

test("with reduced motion Next switches at once", async () => {
  const { page, context } = await openTour();
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.evaluate(() => document.querySelector('.tutorial-card [data-action="next"]').click());
  assert.equal(await progress(page), "2/14");
  await context.close();
});

test("a tour the plug-in says is busy is asked for ten times, 200 ms apart, and never shown", async () => {
  const { page, context } = await openPage(harness, { config: { answers: { beginTutorial: { value: "busy" } } } });
  await page.waitForFunction(() => __backend.callsOf("beginTutorial").length === 10, null, { timeout: 5000 });
  // What is tested is that nothing follows: no eleventh ask, at least two retry
  // intervals after the tenth answer, and no tour.
  await page.waitForTimeout(500);
  const times = await page.evaluate(() => __backend.callsOf("beginTutorial").map((c) => c.at));
  assert.equal(times.length, 10);
  for (let i = 1; i < times.length; ++i) assert.ok(times[i] - times[i - 1] >= 195, `retry ${i} waited ${times[i] - times[i - 1]} ms`);
  assert.equal(await overlayShown(page), false);
  assert.equal((await callsOf(page, "cancelTutorial")).length, 0);
  await context.close();
});

// The plug-in's lock: one holder among all editors; seen once stored.
function tourLock() {
  const lock = { holder: null, seen: false };
  return {
    lock,
    answer(who, name, params) {
      if (name === "beginTutorial") {
        if (lock.holder === who) lock.holder = null;
        if (lock.holder) return "busy";
        if (params[0] === true || !lock.seen) {
          lock.holder = who;
          return "paid";
        }
        return "none";
      }
      if (name === "tutorialVisible") {
        if (lock.holder !== who) return false;
        lock.seen = true;
        return true;
      }
      if (lock.holder === who) lock.holder = null;
      return null;
    },
  };
}

// Answers each page's withheld tour calls from the shared lock, in order.
function pumpTourCalls(pages, lock) {
  let stopped = false;
  const loop = (async () => {
    while (!stopped) {
      for (const [who, page] of pages) {
        const open = await page.evaluate(() => __backend.calls
          .map((call, index) => ({ index, name: call.name, params: call.params, answered: call.answered }))
          .filter((call) => !call.answered && ["beginTutorial", "tutorialVisible", "cancelTutorial"].includes(call.name)));
        for (const call of open) {
          const value = lock.answer(who, call.name, call.params);
          await page.evaluate(([index, result]) => __backend.release(__backend.calls[index], result), [call.index, value]);
        }
      }
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
  })();
  return async () => {
    stopped = true;
    await loop;
  };
}

test("two editors share the tour: the second is busy until the first is hidden, and a replay then shows it there", async () => {
  const held = { answers: { beginTutorial: { withhold: true }, tutorialVisible: { withhold: true }, cancelTutorial: { withhold: true } } };
  const lock = tourLock();
  const first = await openPage(harness, { config: held });
  const pages = new Map([["first", first.page]]);
  const stop = pumpTourCalls(pages, lock);
  let second = null;
  try {
    await waitForStep(first.page, "1/14");
    await first.page.waitForFunction(() => __backend.callsOf("tutorialVisible").length === 1);

    second = await openPage(harness, { config: held });
    pages.set("second", second.page);
    await second.page.waitForFunction(() => __backend.callsOf("beginTutorial").length === 10
      && __backend.callsOf("beginTutorial").every((call) => call.answered), null, { timeout: 10000 });
    await pageFrames(second.page);
    assert.equal(await overlayShown(second.page), false, "busy ten times: no tour");
    assert.equal(lock.lock.holder, "first");

    await setHidden(first.page, true);
    assert.equal(await overlayShown(first.page), false, "hiding the page closes the tour");
    await first.page.waitForFunction(() => __backend.callsOf("cancelTutorial").length >= 1);
    await second.page.waitForFunction(() => true);
    for (const deadline = Date.now() + 10000; lock.lock.holder && Date.now() < deadline;) await new Promise((r) => setTimeout(r, 20));
    assert.equal(lock.lock.holder, null, "the lock is released");

    await second.page.evaluate(() => document.getElementById("replay-tutorial").click());
    await waitForStep(second.page, "1/14");
    assert.equal(lock.lock.holder, "second");

    // Visible again, the first page asks without force: seen, and busy anyway.
    await setHidden(first.page, false);
    await first.page.waitForFunction(() => __backend.callsOf("beginTutorial").length >= 2
      && __backend.callsOf("beginTutorial").every((call) => call.answered), null, { timeout: 10000 });
    await pageFrames(first.page);
    assert.equal(await overlayShown(first.page), false);
  } finally {
    await stop();
    await second?.context.close();
    await first.context.close();
  }
});

test("a run made stale while the plug-in answers gives the lock back, and a refused seen mark closes the tour", async () => {
  const { page, context } = await openPage(harness, { config: { answers: { beginTutorial: { withhold: true } } } });
  await page.waitForFunction(() => __backend.callsOf("beginTutorial").length === 1);
  await setHidden(page, true);
  await page.evaluate(() => __backend.answerWith("beginTutorial", { value: "none" }));
  await page.evaluate(() => __backend.release("beginTutorial", "paid"));
  await page.waitForFunction(() => __backend.callsOf("cancelTutorial").length === 2);
  assert.equal(await overlayShown(page), false);
  await context.close();

  const refused = await openPage(harness, { config: { answers: { beginTutorial: { value: "paid" }, tutorialVisible: { value: false } } } });
  await refused.page.waitForFunction(() => __backend.callsOf("tutorialVisible").length === 1);
  await refused.page.waitForFunction(() => !document.querySelector(".tutorial-overlay"));
  await refused.context.close();
});

test("the card keeps to the stage and covers its anchor least; the panel contour rounds every corner", async () => {
  const { page, context } = await openPage(harness);
  const result = await pageModule(page, "tutorial.js", (m) => ({
    corner: m.placeTooltip({ x: 504, y: 7.5, width: 22, height: 22 }, { width: 226, height: 90 }, { width: 540, height: 194 }),
    panel: m.placeTooltip({ x: 159, y: 47.5, width: 370, height: 136 }, { width: 141, height: 100 }, { width: 540, height: 194 }),
    filling: m.placeTooltip({ x: 0, y: 0, width: 540, height: 150 }, { width: 226, height: 60 }, { width: 540, height: 194 }),
    path: m.panelHighlightPath({ x: 159, y: 47.5, width: 370, height: 136 }, { x: 431, y: 6.5, width: 24, height: 24 }),
    narrow: m.panelHighlightPath({ x: 100, y: 50, width: 200, height: 100 }, { x: 150, y: 20, width: 4, height: 24 }),
  }));
  assert.deepEqual([result.corner.x, result.corner.y, result.corner.start, result.corner.end], [307, 40.5, { x: 515, y: 40.5 }, { x: 515, y: 29.5 }]);
  assert.deepEqual([result.panel.x, result.panel.y], [7, 65.5]);
  assert.deepEqual([result.filling.x, result.filling.y], [157, 127], "below, where it overlaps the anchor least");
  assert.match(result.path, /^M156 50\.5 Q156 44\.5 162 44\.5 /);
  assert.equal(result.path.match(/Q/g).length, 8);
  assert.match(result.path, / Z$/);
  // The chip is 10 wide once grown: its top corners round by half of that.
  assert.match(result.narrow, /L147 22 Q147 17 152 17 L152 17 Q157 17 157 22/);
  await context.close();
});

test("a tour step as the user sees it", async () => {
  const { page, context, errors } = await openTour();
  for (let step = 1; step < 7; ++step) {
    await page.click('.tutorial-card [data-action="next"]');
    await waitForStep(page, `${step + 1}/14`);
  }
  await animationsSettled(page);
  await screenshot(page, "tutorial-loudness-step-650x234", { shows: [".tutorial-card"] });
  await page.click('.tutorial-card [data-action="back"]');
  await waitForStep(page, "6/14");
  await animationsSettled(page);
  await screenshot(page, "tutorial-auto-match-step-650x234", { shows: [".tutorial-card"] });
  assert.deepEqual(errors, []);
  await context.close();
});

// The preview natives remember what they were told, as the plug-in's do.
function rememberPreview(page) {
  return page.evaluate(() => {
    const state = { enabled: false, supported: true, preset: 0, status: "" };
    __backend.handle("getPreviewState", () => ({ ...state }));
    __backend.handle("setPreviewControl", ([control, value]) => {
      if (control === "previewEnabled") state.enabled = value;
      if (control === "previewPreset") state.preset = value;
      return { ...state };
    });
  });
}

// Design-pixel boxes of the spotlight, the stage and the named elements.
function boxes(page, selectors) {
  return page.evaluate((list) => Object.fromEntries([".tutorial-spotlight", "#stage", ...list].map((selector) => {
    const box = document.querySelector(selector).getBoundingClientRect();
    return [selector, { left: box.left, top: box.top, right: box.right, bottom: box.bottom }];
  })), selectors);
}

const inside = (inner, outer, slack = 0.5) => inner.left >= outer.left - slack && inner.top >= outer.top - slack
  && inner.right <= outer.right + slack && inner.bottom <= outer.bottom + slack;

test("the welcome step lights the wordmark inside the bar, not over the A/B card and not cut at the top", async () => {
  const { page, context } = await openTour({ width: 540, height: 194 });
  const seen = await boxes(page, ["#wordmark", "#ab-toggle", "#header-row"]);
  const spot = seen[".tutorial-spotlight"];
  assert.ok(inside(spot, seen["#stage"]), `inside the stage: ${JSON.stringify(spot)}`);
  assert.ok(inside(seen["#wordmark"], spot), "the wordmark is lit whole");
  assert.ok(spot.bottom <= seen["#ab-toggle"].top, `ends above the A/B card: ${spot.bottom} vs ${seen["#ab-toggle"].top}`);
  assert.ok(spot.bottom <= seen["#header-row"].bottom + 0.5, "stays in the header bar");
  await screenshot(page, "tour-welcome-540x194");
  await context.close();
});

for (const [width, height] of [[540, 194], [780, 280]]) {
  test(`at ${width}x${height} the preview step lights the column where it comes to rest, inside the stage`, async () => {
    const { page, context } = await openTour({ width, height });
    await rememberPreview(page);
    for (let step = 1; step < 12; ++step) {
      await page.click('.tutorial-card [data-action="next"]');
      await waitForStep(page, `${step + 1}/14`);
    }
    assert.equal(await title(page), "Streaming quality preview");
    // The column slides open over 320 ms after the step is laid out; the light follows it there.
    await page.waitForFunction(() => {
      const spot = document.querySelector(".tutorial-spotlight").getBoundingClientRect();
      const column = document.getElementById("streaming-preview").getBoundingClientRect();
      const chip = document.getElementById("preview-menu-btn").getBoundingClientRect();
      return column.width > 100 && column.left >= spot.left && chip.right <= spot.right && column.top >= spot.top && column.bottom <= spot.bottom;
    }, null, { timeout: 10000 });
    const seen = await boxes(page, ["#streaming-preview", "#preview-menu-btn"]);
    assert.ok(inside(seen[".tutorial-spotlight"], seen["#stage"]), `inside the stage: ${JSON.stringify(seen[".tutorial-spotlight"])}`);
    assert.ok(seen[".tutorial-spotlight"].left >= seen["#streaming-preview"].left - 4 * (width / 540), "no wider than the column and the chip");
    assert.equal(await page.evaluate(() => document.getElementById("preview-menu-btn").classList.contains("preview-active")), true, "the preview is on");
    await screenshot(page, `tour-preview-${width}x${height}`);
    await context.close();
  });
}

test("the preview step turns the preview on even while a status request is under way", async () => {
  const { page, context } = await openTour({ config: { answers: { getPreviewState: { withhold: true } } } });
  for (let step = 1; step < 12; ++step) {
    await page.click('.tutorial-card [data-action="next"]');
    await waitForStep(page, `${step + 1}/14`);
  }
  assert.equal(await title(page), "Streaming quality preview");
  assert.deepEqual(await callsOf(page, "setPreviewControl"), [], "nothing is known of the preview yet");
  // The request sent at load answers now.
  await page.evaluate(() => __backend.release("getPreviewState", { enabled: false, supported: true, preset: 0, status: "" }));
  await page.waitForFunction(() => __backend.callsOf("setPreviewControl").length === 1, null, { timeout: 10000 });
  assert.deepEqual(await callsOf(page, "setPreviewControl"), [["previewEnabled", true]]);
  await context.close();
});
