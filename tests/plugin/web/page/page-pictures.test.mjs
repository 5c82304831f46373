// Pictures the layout adds around the controls: the letter copies of the
// measurement panels, the search field's focus ring, the glyph images of the
// header chips, the cover's open hint, and long result titles.
import assert from "node:assert/strict";
import { test } from "node:test";
import { cover, until, useCatalogueServer } from "./harness/catalogue-server.mjs";
import { animationsSettled, openPage, screenshot, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();
const server = useCatalogueServer(harness);

const side = (over) => ({
  active: true, running: true, integrated: -14.23, shortTerm: -13.1, momentary: -12.4, range: 6.25, rangeReady: true,
  truePeak: -1.2, peakMax: -0.4, sampleMax: -1, seconds: 75, unders: 0, overs: 0, clips: 0, ...over,
});
const LOUDNESS = { a: side({}), b: side({ integrated: -11.8, shortTerm: -11.5, momentary: -10.9, seconds: 74 }), running: true, target: -14, captureStatus: 1 };

test("the measurement panels show copies of the letters, flat in their side's colour", async () => {
  const { page, context, errors } = await openPage(harness, { config: { answers: { loudnessCentre: { value: LOUDNESS } } } });
  await page.click("#header-loudness-btn");
  await page.waitForFunction(() => document.getElementById("loudness-centre").classList.contains("active"));
  const built = await page.evaluate(() => {
    const ids = [...document.querySelectorAll("[id]")].map((node) => node.id);
    const letters = [...document.querySelectorAll("#loudness-centre .panel-letter, #stereo-centre .panel-letter")];
    return {
      unique: ids.length === new Set(ids).size,
      letters: letters.map((letter) => letter.getAttribute("aria-label")),
      outlines: letters.every((letter) => letter.querySelector(".monitor-svg-face")?.getAttribute("d") === document.querySelector(`#${letter.getAttribute("aria-label").toLowerCase()}-btn .monitor-svg-face`).getAttribute("d")),
      fills: [...document.querySelectorAll("#loudness-centre .panel-letter .monitor-svg-face")].map((face) => getComputedStyle(face).fill),
      pictures: letters.map((letter) => letter.querySelectorAll("svg").length),
    };
  });
  assert.deepEqual(built, {
    unique: true,
    letters: ["A", "B", "A", "B"],
    outlines: true,
    fills: ["rgb(167, 139, 250)", "rgb(74, 222, 128)"],
    pictures: [1, 1, 1, 1],
  });
  await screenshot(page, "loudness-letters-650x234");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the search field's focus ring, the service mark's copy and the saved chip's glyph image", async () => {
  const { page, context, errors } = await openPage(harness);
  const built = await page.evaluate(() => {
    const image = document.querySelector("#saved-tracks-btn img.saved-nav-glyph");
    return {
      pictures: document.querySelectorAll("#header-search > svg:not(.search-magnifier):not(.header-spotify-mark)").length,
      mark: document.querySelector("#header-search .header-spotify-mark")?.getAttribute("viewBox"),
      image: image && { draggable: image.draggable, svg: image.src.startsWith("data:image/svg+xml,"), decoded: image.complete && image.naturalWidth > 0 },
      chipSvg: document.querySelectorAll("#saved-tracks-btn svg").length,
    };
  });
  assert.deepEqual(built, { pictures: 0, mark: "-1 -1 26 26", image: { draggable: false, svg: true, decoded: true }, chipSvg: 0 });
  await page.click("#unified-search-btn");
  await page.waitForFunction(() => document.activeElement?.id === "search-input");
  // The field and its ring fade in, each on its own transition: wait for both
  // to end (a ring still fading reads with an alpha), then read the ring.
  await page.waitForFunction(() => {
    const style = getComputedStyle(document.getElementById("search-input"));
    return style.backgroundColor === "rgb(52, 52, 59)" && !style.boxShadow.startsWith("rgba(");
  });
  const shadow = await page.evaluate(() => getComputedStyle(document.getElementById("search-input")).boxShadow);
  assert.match(shadow, /^rgb\(30, 215, 96\) 0px 0px 0px [\d.]+px inset$/, `an inset ring in the service's colour: ${shadow}`);
  await screenshot(page, "search-bar-focus-650x234");
  await page.evaluate(() => document.activeElement.blur());
  await page.waitForFunction(() => getComputedStyle(document.getElementById("search-input")).boxShadow === "none");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the cover's open hint sits after it and shows while the pointer is over the cover", async () => {
  const { page, context } = await openPage(harness);
  const order = await page.evaluate(() => {
    const hint = document.getElementById("np-artwork-open-hint");
    return { afterCover: hint?.previousElementSibling?.id };
  });
  assert.deepEqual(order, { afterCover: "np-artwork" });
  const shown = () => page.evaluate(() => getComputedStyle(document.getElementById("np-artwork-open-hint")).opacity);
  assert.equal(await shown(), "0");
  const box = await page.locator("#np-artwork-box").boundingBox();
  await page.mouse.move(box.x + 10, box.y + 10);
  await page.mouse.move(box.x + 12, box.y + 12);
  await page.waitForFunction(() => document.getElementById("np-artwork-box").classList.contains("artwork-pointer-hover"));
  await animationsSettled(page, "#np-artwork-box");
  assert.equal(await shown(), "1");
  await page.mouse.move(5, 5);
  await page.waitForFunction(() => !document.getElementById("np-artwork-box").classList.contains("artwork-pointer-hover"));
  await animationsSettled(page, "#np-artwork-box");
  assert.equal(await shown(), "0");
  await context.close();
});

test("a long result title ends in an ellipsis so the artist stays in view, and slides whole when hovered", async () => {
  const { page, context } = await server.open({
    script: () => ({ body: { results: [
      { title: "Glass Harbour (Extended Mix with a very long title that goes on)", artist: "Nadia Verne", album: "", uri: "spotify:track:long1", durationMs: 402000, artwork: cover("#5ab0e8") },
      { title: "Low Tide", artist: "Coastline", album: "", uri: "spotify:track:short1", durationMs: 213000, artwork: cover("#e8c95a") },
    ] } }),
  });
  await page.locator("#unified-search-btn").click();
  await page.locator("#search-input").fill("harbour");
  await page.locator("#search-input").press("Enter");
  await until(() => page.evaluate(() => document.querySelectorAll("#search-results .result-title").length === 2), "rows");
  await page.mouse.move(5, 5);
  const rows = await page.evaluate(() => [...document.querySelectorAll("#search-results .search-result")].map((row) => {
    const box = row.querySelector(".search-result-text").getBoundingClientRect();
    const title = row.querySelector(".result-title");
    const artist = row.querySelector(".result-artist").getBoundingClientRect();
    return { clipped: title.scrollWidth > title.clientWidth, artistInView: artist.left >= box.left && artist.right <= box.right + 0.5 };
  }));
  assert.deepEqual(rows, [{ clipped: true, artistInView: true }, { clipped: false, artistInView: true }]);
  await screenshot(page, "search-long-title-650x234");
  await page.locator("#search-results .search-result").first().hover();
  await page.waitForFunction(() => document.querySelector("#search-results .result-line").getAnimations().length > 0);
  const hovered = await page.evaluate(() => {
    const row = document.querySelector("#search-results .search-result");
    const title = row.querySelector(".result-title");
    return { clipped: title.scrollWidth > title.clientWidth, sliding: row.querySelector(".result-line").getAnimations().length === 1 };
  });
  assert.deepEqual(hovered, { clipped: false, sliding: true });
  await context.close();
});
