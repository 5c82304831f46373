// Pictures the layout adds around the controls: the letter copies of the
// measurement panels, the search field's halo, the glyph images of the header
// chips, the cover's open hint, and long result titles.
import assert from "node:assert/strict";
import { test } from "node:test";
import { cover, until, useCatalogueServer } from "./harness/catalogue-server.mjs";
import { openPage, screenshot, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();
const server = useCatalogueServer(harness);

const side = (over) => ({
  active: true, running: true, integrated: -14.23, shortTerm: -13.1, momentary: -12.4, range: 6.25, rangeReady: true,
  truePeak: -1.2, peakMax: -0.4, sampleMax: -1, seconds: 75, unders: 0, overs: 0, clips: 0, ...over,
});
const LOUDNESS = { a: side({}), b: side({ integrated: -11.8, shortTerm: -11.5, momentary: -10.9, seconds: 74 }), running: true, target: -14, captureStatus: 1 };

test("the measurement panels show copies of the letters whose gradients are their own and travel only while the loudness panel is open", async () => {
  const { page, context, errors } = await openPage(harness, { config: { answers: { loudnessCentre: { value: LOUDNESS } } } });
  const built = await page.evaluate(() => {
    const ids = [...document.querySelectorAll("[id]")].map((node) => node.id);
    const letters = [...document.querySelectorAll("#loudness-centre .panel-letter, #stereo-centre .panel-letter")];
    const references = letters.flatMap((letter) => [...letter.querySelectorAll("[fill^='url(#']")].map((node) => node.getAttribute("fill").slice(5, -1)));
    return {
      unique: ids.length === new Set(ids).size,
      letters: letters.map((letter) => letter.getAttribute("aria-label")),
      outlines: letters.every((letter) => letter.querySelector(".monitor-svg-face")?.getAttribute("d") === document.querySelector(`#${letter.getAttribute("aria-label").toLowerCase()}-btn .monitor-svg-face`).getAttribute("d")),
      ownReferences: references.length > 0 && references.every((id) => document.getElementById(id)?.closest(".panel-letter")),
      loudnessGradients: [...document.querySelectorAll("#loudness-centre linearGradient")].map((gradient) => gradient.id),
    };
  });
  assert.deepEqual(built, {
    unique: true,
    letters: ["A", "B", "A", "B"],
    outlines: true,
    ownReferences: true,
    loudnessGradients: ["monitor-gradient-a-composited-loudness", "monitor-gradient-a-loudness", "monitor-gradient-b-composited-loudness", "monitor-gradient-b-loudness"],
  });
  const moves = () => page.evaluate(async () => {
    const gradient = document.getElementById("monitor-gradient-b-loudness");
    const first = gradient.getAttribute("gradientTransform");
    await new Promise((resolve) => setTimeout(resolve, 150));
    return gradient.getAttribute("gradientTransform") !== first;
  });
  assert.equal(await moves(), false, "closed: standing still");
  await page.click("#header-loudness-btn");
  await page.waitForFunction(() => document.getElementById("loudness-centre").classList.contains("active"));
  assert.equal(await moves(), true, "open: travelling");
  await page.waitForTimeout(600);
  await screenshot(page, "loudness-letters-650x234");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the search field's halo, the service mark's copy and the saved chip's glyph image", async () => {
  const { page, context, errors } = await openPage(harness);
  const built = await page.evaluate(() => {
    const halo = document.querySelector("#header-search .search-field-halo");
    const rect = halo.querySelector("rect");
    const blur = document.getElementById(rect.getAttribute("filter").slice(5, -1)).querySelector("feGaussianBlur");
    const image = document.querySelector("#saved-tracks-btn img.saved-nav-glyph");
    return {
      view: halo.getAttribute("viewBox"),
      rect: [rect.getAttribute("rx"), rect.getAttribute("stroke-width"), rect.getAttribute("stroke")],
      stops: document.querySelectorAll("#search-field-halo-colour stop").length,
      blur: blur.getAttribute("stdDeviation"),
      mark: document.querySelector("#header-search .header-spotify-mark")?.getAttribute("viewBox"),
      image: image && { draggable: image.draggable, svg: image.src.startsWith("data:image/svg+xml,"), decoded: image.complete && image.naturalWidth > 0 },
      chipSvg: document.querySelectorAll("#saved-tracks-btn svg").length,
    };
  });
  assert.deepEqual(built, {
    view: "0 0 300 25",
    rect: ["6", "3", "url(#search-field-halo-colour)"],
    stops: 3,
    blur: "5",
    mark: "-1 -1 26 26",
    image: { draggable: false, svg: true, decoded: true },
    chipSvg: 0,
  });
  const haloOpacity = () => page.evaluate(() => getComputedStyle(document.querySelector(".search-field-halo")).opacity);
  await page.click("#unified-search-btn");
  await page.waitForFunction(() => document.activeElement?.id === "search-input");
  await page.waitForTimeout(500);
  assert.equal(await haloOpacity(), "1", "glows while the field has focus");
  const colour = await page.evaluate(() => getComputedStyle(document.querySelector("#search-field-halo-colour stop")).stopColor);
  assert.equal(colour, "rgb(30, 215, 96)", "in the service's colour");
  await screenshot(page, "search-bar-halo-650x234");
  await page.evaluate(() => document.activeElement.blur());
  await page.waitForTimeout(300);
  assert.equal(await haloOpacity(), "0", "no glow without focus");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the cover's open hint sits after it and shows while the pointer is over the cover", async () => {
  const { page, context } = await openPage(harness);
  const order = await page.evaluate(() => {
    const hint = document.getElementById("np-artwork-open-hint");
    return { afterCover: hint?.previousElementSibling?.id, haloBefore: document.getElementById("np-artwork-halo").nextElementSibling.id };
  });
  assert.deepEqual(order, { afterCover: "np-artwork", haloBefore: "np-artwork-box" });
  const shown = () => page.evaluate(() => getComputedStyle(document.getElementById("np-artwork-open-hint")).opacity);
  assert.equal(await shown(), "0");
  const box = await page.locator("#np-artwork-box").boundingBox();
  await page.mouse.move(box.x + 10, box.y + 10);
  await page.mouse.move(box.x + 12, box.y + 12);
  await page.waitForTimeout(250);
  assert.equal(await shown(), "1");
  await page.mouse.move(5, 5);
  await page.waitForTimeout(250);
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
  await page.waitForTimeout(200);
  const hovered = await page.evaluate(() => {
    const row = document.querySelector("#search-results .search-result");
    const title = row.querySelector(".result-title");
    return { clipped: title.scrollWidth > title.clientWidth, sliding: row.querySelector(".result-line").getAnimations().length === 1 };
  });
  assert.deepEqual(hovered, { clipped: false, sliding: true });
  await context.close();
});
