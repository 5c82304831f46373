// The codec preview column: painting the status, the change queue, the poll,
// the keys of the preset list and the tour's preview step.
import assert from "node:assert/strict";
import { test } from "node:test";
import { holdOutlineMarch, openPage, pageModule, screenPixels, screenshot, useHarness, pauseClockInASecond, setWindowSize, untilInPage } from "./harness/page-harness.mjs";

const harness = useHarness();

const status = (over = {}) => ({ enabled: false, supported: true, preset: 6, presetDetail: "Opus 160 kbps", error: 0, ...over });

async function openPreviewPage(initial, size = {}) {
  const opened = await openPage(harness, { ...size, clock: true, config: { answers: { getPreviewState: { value: initial } } } });
  await holdOutlineMarch(opened.page);
  await pauseClockInASecond(opened.page);
  await opened.page.clock.runFor(300);
  return opened;
}

const view = (page) => page.evaluate(() => ({
  chipActive: document.getElementById("preview-menu-btn").classList.contains("preview-active"),
  chipDisabled: document.getElementById("preview-menu-btn").disabled,
  chipTitle: document.getElementById("preview-menu-btn").title,
  open: !document.getElementById("streaming-preview").hidden,
  picker: document.getElementById("preview-preset").textContent,
  pickerTitle: document.getElementById("preview-preset").title,
  pickerDisabled: document.getElementById("preview-preset").disabled,
  selected: [...document.querySelectorAll('#preview-preset-menu [aria-selected="true"]')].map((o) => o.dataset.preset),
  error: document.getElementById("preview-error").hidden ? null : document.getElementById("preview-error").textContent,
}));

const changeCalls = (page) => page.evaluate(() => __backend.callsOf("setPreviewControl").map((c) => c.params));

test("status painting: default preset, unknown preset, unsupported rate, codec failure, nonsense", async () => {
  const cases = [
    { answer: { enabled: false, supported: true }, expect: { picker: "Compact - High", selected: ["6"], open: false, error: null, chipTitle: "Turn on streaming preview", pickerTitle: "Local codec approximation; actual service encoding can vary." } },
    { answer: status({ enabled: true, preset: 42 }), expect: { picker: "Choose preset", selected: [], open: true, chipActive: true, chipTitle: "Turn off streaming preview", pickerTitle: "Opus 160 kbps" } },
    { answer: status({ supported: false }), expect: { chipDisabled: true, pickerDisabled: true, error: "Requires 44.1, 48, 88.2 or 96 kHz", chipTitle: "Requires 44.1, 48, 88.2 or 96 kHz", open: false } },
    // The plug-in sends the codec's failure as a code, not a boolean.
    { answer: status({ enabled: true, error: -2, preset: 10 }), expect: { error: "Codec unavailable — original audio", picker: "Original - Lossless", open: true } },
    { answer: status({ enabled: false, error: -2 }), expect: { error: null } },
    { answer: { enabled: "yes", supported: true, preset: 0 }, expect: { picker: "Compact - High", selected: [], open: false } },
  ];
  for (const { answer, expect } of cases) {
    const { page, context, errors } = await openPreviewPage(answer);
    const seen = await view(page);
    for (const [key, value] of Object.entries(expect)) assert.deepEqual(seen[key], value, `${JSON.stringify(answer)}: ${key}`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test("the ear chip acts at once; a refusal shows; the next poll paints the truth", async () => {
  const { page, context } = await openPreviewPage(status());
  await page.evaluate(() => __backend.queue("setPreviewControl", { withhold: true }));
  const before = await page.evaluate(() => __backend.callsOf("getPreviewState").length);
  await page.locator("#preview-menu-btn").click();
  let seen = await view(page);
  assert.equal(seen.chipActive, true, "lit before the plug-in answers");
  assert.equal(seen.open, true);
  await page.clock.runFor(1000);
  assert.equal(await page.evaluate(() => __backend.callsOf("getPreviewState").length), before, "no poll while a change is pending");
  assert.deepEqual(await changeCalls(page), [["previewEnabled", true]]);

  await page.evaluate(() => __backend.release("setPreviewControl", { message: "Streaming preview supports 44.1, 48, 88.2 or 96 kHz." }));
  await page.clock.runFor(1);
  seen = await view(page);
  assert.equal(seen.error, "Streaming preview supports 44.1, 48, 88.2 or 96 kHz.");
  assert.equal(seen.chipActive, true, "optimistic state kept until the next poll");
  await page.clock.runFor(300);
  seen = await view(page);
  assert.deepEqual([seen.chipActive, seen.open, seen.error], [false, false, null], "the poll put back the real state");

  await context.close();
});

test("two quick preset choices: the second owns the display, changes wait for each other", async () => {
  const { page, context } = await openPreviewPage(status({ enabled: true }));
  await page.evaluate(() => __backend.queue("setPreviewControl", { withhold: true }, { withhold: true }));
  await page.locator("#preview-preset").click();
  await page.locator('#preview-preset-menu [data-preset="2"]').click();
  assert.equal((await view(page)).picker, "Balanced - High");
  assert.equal(await page.evaluate(() => document.activeElement.id), "preview-preset");
  await page.locator("#preview-preset").click();
  await page.locator('#preview-preset-menu [data-preset="8"]').click();
  assert.equal((await view(page)).picker, "Classic - High");
  assert.deepEqual(await changeCalls(page), [["previewPreset", 2]], "the second waits for the first answer");

  await page.evaluate((s) => __backend.release("setPreviewControl", s), status({ enabled: true, preset: 2 }));
  await page.clock.runFor(1);
  assert.equal((await view(page)).picker, "Classic - High", "the first answer is dropped");
  assert.deepEqual(await changeCalls(page), [["previewPreset", 2], ["previewPreset", 8]]);
  await page.evaluate((s) => __backend.release("setPreviewControl", s), status({ enabled: true, preset: 8, presetDetail: "Vorbis q6" }));
  await page.clock.runFor(1);
  assert.deepEqual([(await view(page)).picker, (await view(page)).pickerTitle], ["Classic - High", "Vorbis q6"]);
  await context.close();
});

test("a poll sent before a change and answered after it is dropped", async () => {
  const { page, context } = await openPreviewPage(status());
  await page.evaluate(() => __backend.answerWith("getPreviewState", { withhold: true }));
  await page.clock.runFor(260);
  await page.locator("#preview-menu-btn").click();
  await page.clock.runFor(5);
  assert.equal((await view(page)).chipActive, true);
  await page.evaluate((s) => __backend.release("getPreviewState", s), status({ enabled: false }));
  await page.clock.runFor(1);
  assert.equal((await view(page)).chipActive, true, "the stale poll did not undo the choice");
  await context.close();
});

test("keys in the column and the list's look", async () => {
  const { page, context } = await openPreviewPage(status({ enabled: true, preset: 10 }));
  await page.locator("#preview-preset").focus();
  await page.keyboard.press("ArrowDown");
  const focused = () => page.evaluate(() => document.activeElement.textContent);
  assert.equal(await focused(), "Original - Lossless");
  assert.equal(await page.evaluate(() => document.getElementById("preview-preset").getAttribute("aria-expanded")), "true");
  await page.keyboard.press("ArrowDown");
  assert.equal(await focused(), "Balanced - Low", "Down wraps from the last option to the first");
  await page.keyboard.press("ArrowUp");
  assert.equal(await focused(), "Original - Lossless");
  await page.clock.runFor(400);
  await screenshot(page, "preview-list-650x234");
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => document.getElementById("preview-preset-menu").hidden), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "preview-preset");
  // Space inside the column does not reach the page's A/B shortcut.
  const abBefore = await page.evaluate(() => __backend.relayValue("streamActiveToggle"));
  await page.keyboard.press("Space");
  assert.equal(await page.evaluate(() => __backend.relayValue("streamActiveToggle")), abBefore);
  await page.clock.runFor(400);
  await screenshot(page, "preview-panel-650x234");

  // A press outside closes the list.
  await page.locator("#preview-preset").click();
  await page.mouse.click(20, 20);
  assert.equal(await page.evaluate(() => document.getElementById("preview-preset-menu").hidden), true);
  await context.close();
});

// How far the last option's drawn box stays inside the list's padding box,
// in the list's own pixels: negative when the list cuts it.
const lastOptionRoom = (page) => page.evaluate(() => {
  const list = document.getElementById("preview-preset-menu");
  const last = [...list.querySelectorAll('[role="option"]')].at(-1);
  const outer = list.getBoundingClientRect(), box = last.getBoundingClientRect();
  const scale = outer.height / list.offsetHeight;
  const padding = parseFloat(getComputedStyle(list).paddingBottom) * scale;
  return { top: (box.top - outer.top) / scale, bottom: (outer.bottom - padding - box.bottom) / scale };
});

test("the last preset, reached by the keys, is drawn whole above the list's padding at every size", async () => {
  const cases = [
    { how: "moved to with Down", preset: 6, downs: 5 },
    { how: "the list opened on it", preset: 10, downs: 1 },
  ];
  for (const { how, preset, downs } of cases) {
    // One page per case, taken through the sizes. Each size begins as an opening
    // at that size does: the stage fitted to the window, the list shut, scrolled
    // to its top and the picker focused.
    const { page, context } = await openPreviewPage(status({ enabled: true, preset }), { width: 540, height: 194 });
    for (const width of [540, 650, 780, 936, 1300]) {
      await setWindowSize(page, width, Math.round((width * 194) / 540));
      await page.locator("#preview-preset").focus();
      for (let i = 0; i < downs; ++i) await page.keyboard.press("ArrowDown");
      assert.equal(await page.evaluate(() => document.activeElement.textContent), "Original - Lossless", `${width}, ${how}`);
      await page.clock.runFor(400);
      const room = await lastOptionRoom(page);
      assert.ok(room.top >= 0 && room.bottom >= -0.5, `${width}, ${how}: the last option is cut (${JSON.stringify(room)})`);
      if (width === 936) await screenshot(page, `preview-list-end-${width}-${preset}`, { shows: ['#preview-preset-menu [data-preset="10"]'] });
      await page.evaluate(() => {
        document.getElementById("preview-preset-menu").scrollTop = 0;
      });
      await page.keyboard.press("Escape");
    }
    await context.close();
  }
});

// Window sizes across the widths a host may give, each at the stage's own
// height, taller (the stage letterboxed) and shorter (the stage scaled by height).
const listSizes = [];
for (let width = 540; width <= 1300; width += 40) {
  const fitted = Math.round((width * 194) / 540);
  listSizes.push([width, fitted], [width, fitted + 150], [width, Math.round(fitted * 0.75)]);
}

// Where the preset list's scroll comes to rest after a wheel turn. The browser
// scrolls after the wheel event, over real frames that a busy machine spaces
// out: wait until the position has held for a few frames, and with
// `movedFrom` until it has left that position (or the wait runs out, for the
// check to report where it stayed).
async function listScrollAtRest(page, { movedFrom } = {}) {
  const atRest = ([from]) => {
    const top = document.getElementById("preview-preset-menu").scrollTop;
    const rest = (window.__listRest ??= { top: NaN, frames: 0 });
    rest.frames = top === rest.top ? rest.frames + 1 : 0;
    rest.top = top;
    return rest.frames >= 5 && top !== from;
  };
  await untilInPage(page, atRest, [movedFrom], 15000);
  return page.evaluate(() => {
    delete window.__listRest;
    return document.getElementById("preview-preset-menu").scrollTop;
  });
}

// Turns the wheel over the list to its end; answers where the list came to
// rest. On a busy machine a turn that comes while the browser still has the
// list at its last size can go by without scrolling it: while the list has not
// moved, the pointer goes to it again and the turn is given again, three times
// at most.
async function wheelListToItsEnd(page, list) {
  let top = 0;
  for (let turn = 0; turn < 3 && top === 0; ++turn) {
    const box = await list.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, 2000);
    await page.clock.runFor(300);
    top = await listScrollAtRest(page, { movedFrom: 0 });
  }
  return top;
}

test("the last preset, scrolled to with the wheel, is drawn whole inside the list at every size", async () => {
  const { page, context } = await openPreviewPage(status({ enabled: true, preset: 10 }), { width: 540, height: 194 });
  const list = page.locator("#preview-preset-menu");
  for (const [width, height] of listSizes) {
    await page.setViewportSize({ width, height });
    await page.evaluate(() => {
      const menu = document.getElementById("preview-preset-menu");
      if (menu.hidden) document.getElementById("preview-preset").click();
      menu.scrollTop = 0;
    });
    await page.clock.runFor(400);
    // The wheel to the list's end: a further turn moves it no more.
    const firstTurn = await wheelListToItsEnd(page, list);
    await page.mouse.wheel(0, 120);
    await page.clock.runFor(300);
    const secondTurn = await listScrollAtRest(page);
    const { outer, last } = await page.evaluate(() => {
      const menu = document.getElementById("preview-preset-menu");
      const rect = (element) => {
        const { x, y, width, height } = element.getBoundingClientRect();
        return { x, y, width, height };
      };
      return { outer: rect(menu), last: rect(menu.querySelector('[data-preset="10"]')) };
    });
    assert.ok(firstTurn > 0 && secondTurn === firstTurn, `${width}x${height}: not at the list's end (${[firstTurn, secondTurn]})`);
    const where = `${width}x${height}: option ${JSON.stringify(last)} in list ${JSON.stringify(outer)}`;
    assert.ok(last.y >= outer.y - 0.01 && last.y + last.height <= outer.y + outer.height + 0.01, `the last preset is cut, ${where}`);
    // Its chosen row's colour reaches the row's last pixel on the screen: read
    // from a strip of that pixel line alone, as decoding costs by the pixel.
    const bottomLine = { x: Math.floor(last.x), y: Math.floor(last.y + last.height - 1), width: 8, height: 1 };
    const [r, g, b] = (await screenPixels(page, bottomLine)).at(4, 0);
    assert.ok(Math.abs(r - 0x41) <= 6 && Math.abs(g - 0x41) <= 6 && Math.abs(b - 0x49) <= 6, `the row's bottom is not drawn (${r},${g},${b}), ${where}`);
    if ([540, 940, 1300].includes(width) && height === Math.round((width * 194) / 540)) await screenshot(page, `preview-list-wheel-end-${width}x${height}`);
  }
  await context.close();
});

test("the tour's preview step puts back what the user had", async () => {
  for (const enabled of [false, true]) {
    const { page, context } = await openPage(harness, { config: { answers: { getPreviewState: { value: status({ enabled }) } } } });
    await page.evaluate((s) => __backend.handle("setPreviewControl", (params) => ({ ...s, enabled: params[1] })), status());
    await pageModule(page, "preview.js", async (m) => {
      await m.setTutorialCodecPreview(true);
      await m.setTutorialCodecPreview(false);
    });
    // The step puts back the value it found, even when that is "on".
    const expected = enabled ? [["previewEnabled", true]] : [["previewEnabled", true], ["previewEnabled", false]];
    assert.deepEqual(await changeCalls(page), expected, `preview ${enabled ? "on" : "off"} before`);
    await context.close();
  }
});
