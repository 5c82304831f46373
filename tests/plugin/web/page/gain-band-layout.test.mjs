// The heading line of the gain card: the host name, the gain field, the
// Auto-Match chip and the preview column never draw over one another, at the
// window sizes users pick, on either side, with the preview column open or shut.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, screenshot, useHarness } from "./harness/page-harness.mjs";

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
  await page.waitForTimeout(500);
}

for (const hostName of HOST_NAMES) {
  test(`the heading line keeps its parts apart with the host name "${hostName}"`, async () => {
    for (const [width, height] of SIZES) {
      const { page, context, errors } = await openPage(harness, { width, height, config: { answers: { getHostName: { value: hostName } } } });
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
      assert.deepEqual(errors, []);
      await context.close();
    }
  });
}

test("the host name steps aside when the Auto-Match chip's word leaves it no room, and comes back", async () => {
  const { page, context } = await openPage(harness, { config: { answers: { getHostName: { value: HOST_NAMES[0] } } } });
  await setState(page, { b: true, preview: true });
  assert.ok((await boxes(page))["daw-name"]);
  await page.evaluate(() => { document.getElementById("gain-auto-label").textContent = "Reference not playing"; });
  await page.waitForTimeout(100);
  const crowded = await boxes(page);
  assert.equal(crowded["daw-name"], undefined, "no room left");
  assert.deepEqual(overlapping(crowded), []);
  await page.evaluate(() => { document.getElementById("gain-auto-label").textContent = "Auto-Match"; });
  await page.waitForTimeout(100);
  assert.ok((await boxes(page))["daw-name"]);
  await context.close();
});
