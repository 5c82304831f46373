// The heading line of the gain card: the host name, the gain field, the
// Auto-Match chip and the preview column never draw over one another, at the
// window sizes users pick, on either side, with the preview column open or shut.
import assert from "node:assert/strict";
import { test } from "node:test";
import { animationsSettled, assertReachable, openPage, screenshot, useHarness, setWindowSize } from "./harness/page-harness.mjs";

const harness = useHarness();

const SIZES = [[540, 194], [650, 234], [936, 336]];
const HOST_NAMES = ["Test Host", "Steinberg Cubase Pro 14 with a very long build description"];
const PREVIEW = (enabled) => ({ value: { enabled, supported: true, preset: 0, status: "" } });
const PARTS = ["daw-name", "gain-auto-btn", "gain-field-shell", "streaming-preview"];

// Visible parts' boxes, in client pixels.
const boxes = (page) => page.evaluate((ids) => Object.fromEntries(ids.flatMap((id) => {
  const node = document.getElementById(id);
  const rect = node.getBoundingClientRect();
  const visible = rect.width > 0 && rect.height > 0 && getComputedStyle(node).visibility === "visible"
    && node.closest("[hidden]") === null && getComputedStyle(node.closest("#gain-section") ?? node).visibility === "visible";
  return visible ? [[id, { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom }]] : [];
})), PARTS);

const overlapping = (shown) => {
  const ids = Object.keys(shown);
  const found = [];
  for (let i = 0; i < ids.length; i++) {
    for (let j = i + 1; j < ids.length; j++) {
      const [a, b] = [shown[ids[i]], shown[ids[j]]];
      if (a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5) found.push(`${ids[i]} / ${ids[j]}`);
    }
  }
  return found;
};

async function setState(page, { b, preview }) {
  await page.evaluate(([bSelected, previewState]) => {
    __backend.setRelay("streamActiveToggle", bSelected);
    __backend.answerWith("getPreviewState", previewState);
  }, [b, PREVIEW(preview)]);
  await page.waitForFunction((open) => document.querySelector(".gain-inline").classList.contains("preview-expanded") === open, preview);
  await page.waitForFunction((b) => document.getElementById("panel-stack").classList.contains(b ? "sel-b" : "sel-a"), b);
  await animationsSettled(page);
}

for (const hostName of HOST_NAMES) {
  test(`the heading line keeps its parts apart with the host name "${hostName}"`, async () => {
    // One page taken through the sizes; each size starts again from A with the
    // preview shut, as an opening does.
    const { page, context, errors } = await openPage(harness, { width: 540, height: 194, config: { answers: { getHostName: { value: hostName } } } });
    for (const [width, height] of SIZES) {
      await setWindowSize(page, width, height);
      for (const b of [false, true]) {
        for (const preview of [false, true]) {
          await setState(page, { b, preview });
          const shown = await boxes(page);
          const where = `${width}x${height} ${b ? "B" : "A"} preview ${preview ? "open" : "shut"}`;
          assert.deepEqual(overlapping(shown), [], where);
          for (const id of ["gain-auto-btn", "gain-field-shell"]) assert.ok(shown[id], `${id} shows at ${where}`);
          assert.equal(Boolean(shown["streaming-preview"]), preview, `preview column at ${where}`);
          if (hostName === HOST_NAMES[0]) {
            assert.ok(shown["daw-name"], `the short host name has room at ${where}`);
            if (b && preview) await screenshot(page, `gain-band-B-preview-${width}x${height}`);
          }
        }
      }
    }
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test("the host name steps aside when the Auto-Match chip's word leaves it no room, and comes back", async () => {
  const { page, context } = await openPage(harness, { config: { answers: { getHostName: { value: HOST_NAMES[0] } } } });
  await setState(page, { b: true, preview: true });
  assert.ok((await boxes(page))["daw-name"]);
  await page.evaluate(() => { document.getElementById("gain-auto-label").textContent = "Reference not playing"; });
  await page.waitForFunction(() => document.getElementById("gain-section").classList.contains("no-room"));
  const crowded = await boxes(page);
  assert.equal(crowded["daw-name"], undefined, "no room left");
  assert.deepEqual(overlapping(crowded), []);
  await page.evaluate(() => { document.getElementById("gain-auto-label").textContent = "Auto-Match"; });
  await page.waitForFunction(() => !document.getElementById("gain-section").classList.contains("no-room"));
  assert.ok((await boxes(page))["daw-name"]);
  await context.close();
});

// The label's text against the label's own box, in client pixels: a box
// narrower than the text clips its last letters.
const labelText = (page) => page.evaluate(() => {
  const label = document.querySelector(".gain-inline-label");
  const text = document.createRange();
  text.selectNodeContents(label);
  const drawn = text.getBoundingClientRect();
  const box = label.getBoundingClientRect();
  return { text: label.textContent, textLeft: drawn.left, textRight: drawn.right, boxLeft: box.left, boxRight: box.right };
});

for (const [width, height] of [[540, 194], [780, 280], [936, 336]]) {
  test(`at ${width}x${height} "Gain match" is drawn whole beside a gain value, also when the page font arrives late`, async () => {
    const { page, context, errors, releaseHeld } = await openPage(harness, {
      width, height, holdResource: "PlusJakartaSans-VariableFont_wght.ttf", waitUntilReady: false, config: { relays: { gainSlider: -6 } },
    });
    await page.waitForFunction(() => document.documentElement.classList.contains("interface-ready"));
    releaseHeld();
    await page.waitForFunction(() => document.fonts.check('500 9px "Plus Jakarta Sans"') && document.fonts.status === "loaded");
    await page.waitForFunction(() => document.getElementById("gain-field-input").value === "-6.0 dB");
    await animationsSettled(page);
    await assertReachable(page, ".gain-inline-label");
    const label = await labelText(page);
    assert.equal(label.text, "Gain match");
    assert.ok(label.textLeft >= label.boxLeft - 0.01 && label.textRight <= label.boxRight + 0.01, `the text is cut by its box: ${JSON.stringify(label)}`);
    await screenshot(page, `gain-label-${width}x${height}`, { shows: [".gain-inline-label", "#gain-field-input"] });
    assert.deepEqual(errors, []);
    await context.close();
  });
}
