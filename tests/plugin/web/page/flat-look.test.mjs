// The flat look: opaque surfaces, no glows, halos, blurs or gradient colour;
// what is lit gets one hairline outline in one flat colour.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, screenshot, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();

const PLAYING = {
  valid: true, sourceAppId: "spotify", title: "T", artist: "A", album: "", elapsedSeconds: 60, durationSeconds: 200,
  isPlaying: true, infoTimestampEpoch: 0, artworkDataUrl: "",
};
const SECTION = { enabled: true, wholeTrack: false, sectionInSeconds: 50, sectionOutSeconds: 110, inSeconds: 50, outSeconds: 110, trackKey: "T|A" };
const PREVIEW_ON = { enabled: true, supported: true, preset: 0, status: "" };
const OUTLINES = { "loop-zone-border": "np-loop-range", "gain-active-ring": "gain-field-shell", "auto-match-ring": "auto-match-highlight" };
const GREEN = "rgb(74, 222, 128)";
const VIOLET = "rgb(167, 139, 250)";

// Glows, halos and gradient colour anywhere on the stage. The tonal plot's
// colour ramp and the stereo panel's pictures are their own and left out.
const decorations = (page) => page.evaluate(() => {
  const outsideTonal = (node) => !node.closest(".tonal-panel, #stereo-centre");
  const drawn = [...document.querySelectorAll("#stage *")].filter((node) => node.getClientRects().length > 0 && outsideTonal(node));
  const styleOf = (node) => getComputedStyle(node);
  return {
    blurFilters: document.querySelectorAll("feGaussianBlur, filter").length,
    gradients: [...document.querySelectorAll("linearGradient, radialGradient")].filter(outsideTonal).map((node) => node.id),
    canvases: [...document.querySelectorAll("#stage canvas")].filter(outsideTonal).map((node) => node.id),
    blurred: drawn.filter((node) => /blur|drop-shadow/.test(styleOf(node).filter + styleOf(node).backdropFilter)).map((node) => node.id || node.className.baseVal || node.className),
    masked: drawn.filter((node) => /url\(/.test(styleOf(node).maskImage || styleOf(node).webkitMaskImage || "")).map((node) => node.id || node.className),
    paintedByReference: drawn.filter((node) => /url\(/.test(styleOf(node).fill + styleOf(node).stroke)).map((node) => node.id || node.className.baseVal),
  };
});

// Per outline: drawn or not, and how.
const outlines = (page) => page.evaluate((owners) => Object.fromEntries(Object.entries(owners).map(([id, owner]) => {
  const node = document.getElementById(id);
  const style = getComputedStyle(node);
  const sides = ["Top", "Right", "Bottom", "Left"];
  const hairline = Number.parseFloat(getComputedStyle(document.getElementById("stage")).getPropertyValue("--hairline"));
  return [id, {
    inOwner: node.parentElement?.id === owner,
    drawn: style.visibility === "visible" && Number(style.opacity) === 1,
    colours: [...new Set(sides.map((side) => style[`border${side}Color`]))],
    solid: sides.every((side) => style[`border${side}Style`] === "solid"),
    hairline: sides.every((side) => Math.abs(Number.parseFloat(style[`border${side}Width`]) - hairline) < 0.1),
    filled: style.backgroundImage !== "none" || style.backgroundColor !== "rgba(0, 0, 0, 0)" || node.children.length > 0,
    moving: node.getAnimations({ subtree: true }).length > 0,
    corner: style.borderTopLeftRadius,
  }];
})), OUTLINES);

const NO_DECORATION = { blurFilters: 0, gradients: [], canvases: [], blurred: [], masked: [], paintedByReference: [] };

test("at rest and in every lit state the page draws no glow, halo, blur or gradient colour", async () => {
  const { page, context, errors } = await openPage(harness, {
    config: { answers: { getNowPlayingInfo: { value: PLAYING }, getLoopState: { value: SECTION }, getPreviewState: { value: { ...PREVIEW_ON, enabled: false } } } },
  });
  await page.waitForFunction(() => document.getElementById("np-loop-range").classList.contains("visible"));
  assert.deepEqual(await decorations(page), NO_DECORATION, "A selected, a section armed");

  await page.evaluate(() => {
    __backend.setRelay("streamActiveToggle", true);
    __backend.setRelay("gainSlider", 3);
    __backend.answerWith("getPreviewState", { value: { enabled: true, supported: true, preset: 0, status: "" } });
  });
  await page.waitForFunction(() => document.getElementById("preview-menu-btn").classList.contains("preview-active")
    && document.getElementById("gain-field-shell").classList.contains("gain-active")
    && document.getElementById("panel-stack").classList.contains("sel-b"));
  await page.click("#unified-search-btn");
  await page.waitForFunction(() => document.activeElement?.id === "search-input");
  assert.deepEqual(await decorations(page), NO_DECORATION, "B selected, gain moved, the preview on, the search field focused");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the product name is plain text in the main text colour", async () => {
  const { page, context } = await openPage(harness);
  const name = await page.evaluate(() => {
    const node = document.querySelector(".wordmark-name");
    return { text: node.textContent, pictures: node.querySelectorAll("svg, img, canvas").length, colour: getComputedStyle(node.querySelector(".wordmark-second")).color };
  });
  assert.deepEqual(name, { text: "DuoFlect", pictures: 0, colour: "rgb(232, 232, 236)" });
  await context.close();
});

test("a lit element gets one hairline outline in one flat colour, drawn only while it is lit", async () => {
  const resting = await openPage(harness, { config: { relays: { streamActiveToggle: true }, answers: { getNowPlayingInfo: { value: PLAYING } } } });
  await resting.page.waitForFunction(() => document.getElementById("np-title").textContent === "T");
  const rest = await outlines(resting.page);
  for (const id of Object.keys(OUTLINES)) assert.equal(rest[id].drawn, false, `${id} at rest`);
  await resting.context.close();

  const { page, context } = await openPage(harness, {
    config: { relays: { streamActiveToggle: true }, answers: { getLoopState: { value: SECTION }, getNowPlayingInfo: { value: PLAYING } } },
  });

  await page.waitForFunction(() => document.getElementById("np-loop-range").classList.contains("visible"));
  await page.evaluate(() => __backend.setRelay("gainSlider", 3));
  await page.waitForFunction(() => document.getElementById("gain-field-shell").classList.contains("gain-active"));
  const lit = await outlines(page);
  const flat = (colour, corner) => ({ inOwner: true, drawn: true, colours: [colour], solid: true, hairline: true, filled: false, moving: false, corner });
  assert.deepEqual(lit["loop-zone-border"], flat(GREEN, "2px"), "the loop zone");
  assert.deepEqual(lit["gain-active-ring"], flat(VIOLET, "2px"), "the gain field away from 0 dB, adjusting A");
  assert.equal(lit["auto-match-ring"].drawn, false);
  await screenshot(page, "flat-look-loop-zone-and-gain");

  // An auto-match that keeps listening: the host runs, B never gives a reading.
  await page.evaluate(() => {
    let blocks = 0;
    __backend.handle("getMeterLevels", () => ({ a: -12, aI: -14, aS: -13, aM: -12, b: -12, bAvailable: true, bI: -12, bS: -12, bM: -12, aBlocks: (blocks += 3), bNorm: 0, bBlocks: 1 }));
    __backend.handle("getAutoMatchMeasurements", () => ({ a: [], b: [], captureAvailable: true, captureStatus: 1, now: Date.now() }));
    __backend.setRelay("streamActiveToggle", false);
  });
  await page.waitForFunction(() => document.getElementById("panel-stack").classList.contains("sel-a"));
  await page.click("#gain-auto-btn");
  await page.waitForFunction(() => document.getElementById("main-view").classList.contains("auto-matching"));
  const matching = await outlines(page);
  assert.equal(matching["auto-match-ring"].drawn, true);
  assert.deepEqual(matching["auto-match-ring"].colours, [VIOLET]);
  assert.deepEqual({ ...matching["auto-match-ring"], colours: [], corner: "" }, { ...flat(VIOLET, ""), colours: [], corner: "" });
  await screenshot(page, "flat-look-auto-match");
  await context.close();
});
