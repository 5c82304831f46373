// The page shell in Chromium: the stage fit, start-up and the first look.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, pageFrames, pageModule, RELOAD_PATH, screenPixelsNow, screenshot, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();

// Window size -> zoom, stage origin (design px) and hairline (design px).
const VIEWPORTS = [
  { width: 540, height: 194, scale: 1, originX: 0, originY: 0, hairline: 1 },
  { width: 541, height: 194, scale: 1, originX: 0.5, originY: 0, hairline: 1 },
  { width: 650, height: 234, scale: 1.2037, originX: 0, originY: 0.2, hairline: 1.6615 },
  { width: 780, height: 280, scale: 1.4433, originX: 0.214, originY: 0, hairline: 1.3857 },
  { width: 936, height: 336, scale: 1.73196, originX: 0.214, originY: 0, hairline: 1.1548 },
  { width: 1300, height: 467, scale: 2.40722, originX: 0.021, originY: 0, hairline: 1.2463 },
];

const close = (actual, expected, tolerance, what) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not ${expected} ±${tolerance}`);

for (const viewport of VIEWPORTS) {
  test(`stage fit at ${viewport.width}x${viewport.height}`, async () => {
    const { page, context, errors } = await openPage(harness, viewport);
    const measured = await pageModule(page, "stage.js", (m) => {
      const rect = m.designRect(document.getElementById("ab-toggle"));
      const stage = document.getElementById("stage");
      return {
        scale: m.stageScale,
        zoom: Number(stage.style.zoom),
        originX: m.stageOriginX,
        originY: m.stageOriginY,
        hairline: parseFloat(stage.style.getPropertyValue("--hairline")),
        rectsIncludeZoom: m.rectsIncludeZoom,
        abToggle: [rect.left, rect.top, rect.width, rect.height],
        pointer: [m.toDesignX(innerWidth / 2), m.toDesignY(innerHeight / 2)],
      };
    });
    close(measured.scale, viewport.scale, 1e-4, "scale");
    close(measured.zoom, measured.scale, 1e-4, "css zoom");
    close(measured.originX, viewport.originX, 2e-3, "origin x");
    close(measured.originY, viewport.originY, 2e-3, "origin y");
    close(measured.hairline, viewport.hairline, 1e-3, "hairline");
    if (viewport.scale === 1) assert.equal(measured.rectsIncludeZoom, false);
    // The A/B switch sits at the same design box at every size.
    const [left, top, width, height] = measured.abToggle;
    const box = [left - measured.originX, top - measured.originY, width, height];
    [11, 47.5, 136, 136].forEach((value, i) => close(box[i], value, 0.5, `ab-toggle[${i}]`));
    // The window's centre is the stage's centre.
    close(measured.pointer[0], 270, 0.01, "design x of the centre");
    close(measured.pointer[1], 97, 0.01, "design y of the centre");
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test("a pointer at client x 390 of a 780x280 window is design x 270", async () => {
  const { page, context } = await openPage(harness, { width: 780, height: 280 });
  const x = await pageModule(page, "stage.js", (m) => m.toDesignX(390));
  close(x, 270, 1e-3, "design x");
  await context.close();
});

test("the stage stays hidden and inert until the interface is ready", async () => {
  const { page, context, releaseHeld, requests } = await openPage(harness, {
    holdResource: "main.js",
    waitUntilReady: false,
  });
  await page.waitForSelector("#stage", { state: "attached" });
  const before = await page.evaluate(() => {
    const stage = getComputedStyle(document.getElementById("stage"));
    return { opacity: stage.opacity, pointerEvents: stage.pointerEvents, ready: document.documentElement.classList.contains("interface-ready") };
  });
  assert.deepEqual(before, { opacity: "0", pointerEvents: "none", ready: false });
  releaseHeld();
  await page.waitForFunction(() => document.documentElement.classList.contains("interface-ready"));
  const afterReady = await page.evaluate(() => getComputedStyle(document.getElementById("stage")).opacity);
  assert.equal(afterReady, "1");
  const served = Object.fromEntries(requests.map((r) => [r.path.split("?")[0], `${r.status} ${r.mimeType}`]));
  assert.equal(served["/"], "200 text/html; charset=utf-8");
  assert.equal(served["/main.js"], "200 text/javascript; charset=utf-8");
  assert.equal(served["/juce/index.js"], "200 text/javascript; charset=utf-8");
  assert.equal(served["/juce/check_native_interop.js"], "200 text/javascript; charset=utf-8");
  await context.close();
});

// The page font blocks its text: a stage shown before it arrives would be a
// picture of the interface without its words. A font later than the engine's
// block time (3 s) no longer holds the stage back: on a busy machine the steps
// below can take that long, so the reveal is judged by what the page knew then.
const FONT_BLOCK_MS = 3000;
test("the stage is shown only once the page font has arrived", async () => {
  const { page, context, releaseHeld } = await openPage(harness, {
    holdResource: "PlusJakartaSans-VariableFont_wght.ttf",
    waitUntilReady: false,
    initScript: () => {
      new MutationObserver((_, observer) => {
        if (!document.documentElement?.classList.contains("interface-ready")) return;
        observer.disconnect();
        window.__reveal = { atMs: performance.now(), fontIn: document.fonts.check('400 9px "Plus Jakarta Sans"') };
      }).observe(document, { subtree: true, attributes: true, attributeFilter: ["class"] });
    },
  });
  // The main script has run its start-up up to the reveal.
  await page.waitForFunction(() => document.getElementById("settings-pick")?.tabIndex === -1);
  await pageFrames(page, 2);
  const pixels = await screenPixelsNow(page, { x: 0, y: 0, width: 650, height: 234 });
  const revealedBeforeThePicture = await page.evaluate(() => window.__reveal !== undefined);
  if (!revealedBeforeThePicture) {
    const lit = [];
    for (let y = 0; y < pixels.height; y += 3) {
      for (let x = 0; x < pixels.width; x += 3) if (pixels.at(x, y).some((channel) => channel > 0)) lit.push([x, y]);
    }
    assert.deepEqual(lit.slice(0, 5), [], "the window stays black while the font is on its way");
  }
  releaseHeld();
  await page.waitForFunction(() => window.__reveal !== undefined);
  const reveal = await page.evaluate(() => window.__reveal);
  assert.ok(reveal.fontIn || reveal.atMs >= FONT_BLOCK_MS, `revealed at ${reveal.atMs.toFixed(0)} ms without the font`);
  await page.evaluate(() => document.fonts.ready);
  await screenshot(page, "shell-font-arrived-650x234", { shows: ["#ab-toggle", "#header-loudness-btn"] });
  await context.close();
});

test("the interface is revealed even when no native ever answers", async () => {
  const { page, context } = await openPage(harness, { waitUntilReady: false, config: { withholdAll: true } });
  await page.waitForFunction(() => document.documentElement.classList.contains("interface-ready"), null, { timeout: 5000 });
  await context.close();
});

test("the page font comes from the table and is used", async () => {
  const { page, context, requests } = await openPage(harness, { width: 650, height: 234 });
  const font = requests.find((r) => r.path.includes("PlusJakartaSans-VariableFont_wght.ttf"));
  assert.equal(font?.status, 200);
  assert.equal(font?.mimeType, "font/ttf");
  assert.ok(await page.evaluate(() => document.fonts.check('500 20px "Plus Jakarta Sans"')));
  const family = await page.evaluate(() => getComputedStyle(document.querySelector(".wordmark-name")).fontFamily);
  assert.match(family, /^"Plus Jakarta Sans"/);
  const path = await screenshot(page, "shell-650x234");
  assert.ok(path.endsWith(".png"));
  await context.close();
});

test("the reload poll asks three times, 500 ms apart, then never again", async () => {
  // The page's polls are counted as it sends them and as their answers come
  // back (the next one is only timed once an answer is in), so an extra one
  // shows at once instead of after its trip.
  const countReloads = (path) => {
    window.__reloads = { asked: 0, answered: 0 };
    const send = window.fetch;
    window.fetch = (url, ...rest) => {
      if (!String(url).endsWith(path)) return send(url, ...rest);
      window.__reloads.asked += 1;
      const sent = send(url, ...rest);
      const answered = () => { window.__reloads.answered += 1; };
      sent.then(answered, answered);
      return sent;
    };
  };
  const { page, context, requests, errors } = await openPage(harness, { clock: "paused", initScript: { content: `(${countReloads})(${JSON.stringify(RELOAD_PATH)})` } });
  const settle = async (expected) => {
    await page.waitForFunction((n) => window.__reloads.asked >= n && window.__reloads.answered === window.__reloads.asked, expected, { timeout: 15000, polling: 50 });
    return page.evaluate(() => window.__reloads.asked);
  };
  const counts = [await settle(1)];
  for (const [ms, expected] of [[499, 1], [1, 2], [499, 2], [1, 3], [10000, 3]]) {
    await page.clock.runFor(ms);
    counts.push(await settle(expected));
  }
  assert.deepEqual(counts, [1, 1, 2, 2, 3, 3]);
  assert.equal(requests.filter((r) => r.path === RELOAD_PATH).length, 3, "each one reached the server");
  assert.deepEqual(errors, []);
  await context.close();
});
