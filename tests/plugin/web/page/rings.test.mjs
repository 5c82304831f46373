// The travelling rings on the A/B switch, the loop range, the gain field, the
// auto-match highlight and the preview button, and the loop and sync halos.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, screenshot, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();

const RINGS = [
  { ring: "ab-ring-a", halo: "ab-ring-a-halo", owner: "ab-toggle" },
  { ring: "ab-ring-b", halo: "ab-ring-b-halo", owner: "ab-toggle" },
  { ring: "loop-zone-border", halo: "loop-zone-glow", owner: "np-loop-range" },
  { ring: "gain-active-ring", halo: "gain-active-glow", owner: "gain-field-shell" },
  { ring: "auto-match-ring", halo: "auto-match-halo", owner: "auto-match-highlight" },
  { ring: "preview-active-ring", halo: "preview-active-halo", owner: "preview-active-highlight" },
];
const PLAYING = {
  valid: true, sourceAppId: "spotify", title: "T", artist: "A", album: "", elapsedSeconds: 60, durationSeconds: 200,
  isPlaying: true, infoTimestampEpoch: 0, artworkDataUrl: "",
};
const SECTION = { enabled: true, wholeTrack: false, sectionInSeconds: 50, sectionOutSeconds: 110, inSeconds: 50, outSeconds: 110, trackKey: "T|A" };
const PREVIEW_ON = { enabled: true, supported: true, preset: 0, status: "" };

// Per ring: shown (opacity), and whether its two layers' animations run.
const ringStates = (page) => page.evaluate((rings) => Object.fromEntries(rings.map(({ ring }) => {
  const node = document.getElementById(ring);
  const layers = [...node.querySelectorAll(".band-ring-rot, .band-ring-fill")];
  const states = layers.flatMap((layer) => layer.getAnimations().map((animation) => animation.playState));
  return [ring, { shown: Number(getComputedStyle(node).opacity) > 0.5, turning: states.length === 2 && states.every((s) => s === "running") }];
})), RINGS);

test("every ring is an outer layer that turns round an inner one that travels, with a halo baked once", async () => {
  const { page, context, errors } = await openPage(harness);
  const built = await page.evaluate((rings) => rings.map(({ ring, halo, owner }) => {
    const ringNode = document.getElementById(ring);
    const haloNode = document.getElementById(halo);
    const fill = ringNode?.querySelector(":scope > .band-ring-rot > .band-ring-fill");
    const filtered = [...document.querySelectorAll(`#${ring}, #${ring} *, #${halo}, #${halo} *`)]
      .filter((node) => getComputedStyle(node).filter !== "none" || getComputedStyle(node).backdropFilter !== "none").length;
    return {
      ring,
      inOwner: Boolean(ringNode?.closest(`#${owner}`) && haloNode?.closest(`#${owner}`)),
      layered: Boolean(fill),
      haloMask: (haloNode?.style.maskImage || haloNode?.style.webkitMaskImage || "").startsWith('url("data:image/png'),
      filtered,
    };
  }), RINGS);
  // The loop range and the highlight have no size until they are used; their glows are baked then.
  const sizedLater = ["loop-zone-border", "auto-match-ring"];
  for (const row of built) assert.deepEqual(row, { ring: row.ring, inOwner: true, layered: true, haloMask: !sizedLater.includes(row.ring), filtered: 0 });
  const travel = await page.evaluate(() => {
    const fill = document.querySelector("#ab-ring-a .band-ring-fill").getAnimations()[0];
    return { name: fill.animationName, duration: fill.effect.getTiming().duration };
  });
  assert.deepEqual(travel, { name: "band-ring-travel", duration: 1058.8 }, "the ramp travels with the letters' period");
  assert.equal(await page.evaluate(() => document.querySelectorAll(".band-ring-rot, .band-ring-fill").length), RINGS.length * 4);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a ring shows and turns only while its owner is lit", async () => {
  const { page, context } = await openPage(harness, { config: { answers: { getPreviewState: { value: { ...PREVIEW_ON, enabled: false } } } } });
  await page.waitForTimeout(300);
  const rest = await ringStates(page);
  assert.deepEqual(rest["ab-ring-a"], { shown: true, turning: true }, "A is selected");
  for (const ring of ["ab-ring-b", "loop-zone-border", "gain-active-ring", "auto-match-ring", "preview-active-ring"]) {
    assert.deepEqual(rest[ring], { shown: false, turning: false }, ring);
  }

  await page.evaluate(() => {
    __backend.setRelay("streamActiveToggle", true);
    __backend.setRelay("gainSlider", 3);
    __backend.answerWith("getPreviewState", { value: { enabled: true, supported: true, preset: 0, status: "" } });
  });
  await page.waitForFunction(() => document.getElementById("preview-menu-btn").classList.contains("preview-active"));
  await page.waitForTimeout(300);
  const lit = await ringStates(page);
  assert.deepEqual(lit["ab-ring-a"], { shown: false, turning: false });
  for (const ring of ["ab-ring-b", "gain-active-ring", "preview-active-ring"]) assert.deepEqual(lit[ring], { shown: true, turning: true }, ring);
  assert.deepEqual(lit["loop-zone-border"], { shown: false, turning: false }, "no section armed");
  await screenshot(page, "rings-B-gain-preview");

  // Reduced motion: the lit rings stand still.
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.waitForTimeout(100);
  const still = await page.evaluate(() => document.querySelectorAll("#ab-ring-b .band-ring-fill, #ab-ring-b .band-ring-rot")[0].getAnimations().length);
  assert.equal(still, 0);
  await context.close();
});

test("the loop range's ring and the auto-match highlight as the user sees them", async () => {
  const { page, context } = await openPage(harness, {
    config: { relays: { streamActiveToggle: true }, answers: { getLoopState: { value: SECTION }, getNowPlayingInfo: { value: PLAYING } } },
  });
  await page.waitForFunction(() => document.getElementById("np-loop-range").classList.contains("visible"));
  await page.waitForTimeout(300);
  assert.deepEqual((await ringStates(page))["loop-zone-border"], { shown: true, turning: true });
  const glow = await page.evaluate(() => {
    const range = document.getElementById("np-loop-range").getBoundingClientRect();
    const halo = document.getElementById("loop-zone-glow").getBoundingClientRect();
    const mask = document.getElementById("loop-zone-glow").style.maskImage || document.getElementById("loop-zone-glow").style.webkitMaskImage;
    return { wider: halo.width > range.width, taller: halo.height > range.height, baked: mask.startsWith('url("data:image/png') };
  });
  assert.deepEqual(glow, { wider: true, taller: true, baked: true }, "the glow reaches past the range, baked once it has a size");
  await screenshot(page, "rings-loop-range");

  // An auto-match that keeps listening: the host runs, B never gives a reading.
  await page.evaluate(() => {
    let blocks = 0;
    __backend.handle("getMeterLevels", () => ({ a: -12, aI: -14, aS: -13, aM: -12, b: -12, bAvailable: true, bI: -12, bS: -12, bM: -12, aBlocks: (blocks += 3), bNorm: 0, bBlocks: 1 }));
    __backend.handle("getAutoMatchMeasurements", () => ({ a: [], b: [], captureAvailable: true, captureStatus: 1, now: Date.now() }));
  });
  await page.waitForTimeout(300);
  await page.click("#gain-auto-btn");
  await page.waitForFunction(() => document.getElementById("main-view").classList.contains("auto-matching"));
  await page.waitForTimeout(600);
  assert.deepEqual((await ringStates(page))["auto-match-ring"], { shown: true, turning: true });
  assert.match(await page.evaluate(() => document.getElementById("auto-match-halo").style.maskImage), /^url\("data:image\/png/);
  await screenshot(page, "rings-auto-match");
  await context.close();
});

test("the loop and sync buttons carry a halo and icon gradients that travel with the letters", async () => {
  const { page, context } = await openPage(harness);
  const built = await page.evaluate(() => ["loop-toggle-btn", "sync-btn"].map((id) => {
    const halo = document.querySelector(`#${id} .loop-halo`);
    const gradient = document.getElementById(`${id}-icon-gradient`);
    return {
      view: halo?.getAttribute("viewBox"),
      corner: halo?.querySelector("rect").getAttribute("rx"),
      blur: halo?.querySelector("feGaussianBlur").getAttribute("stdDeviation"),
      iconStroke: document.querySelector(`#${id} svg:not(.loop-halo)`).getAttribute("stroke"),
      local: gradient?.classList.contains("loop-local-gradient"),
      stops: [...(gradient?.querySelectorAll("stop") ?? [])].map((stop) => stop.getAttribute("stop-color")),
    };
  }));
  for (const [i, id] of ["loop-toggle-btn", "sync-btn"].entries()) {
    // The loop icon's stops are already eased by the frame loop (to the same grey at rest).
    const grey = id === "sync-btn" ? "#8a8f99" : "rgb(138, 143, 153)";
    assert.deepEqual(built[i], { view: "-24 -24 72 72", corner: "6", blur: "7", iconStroke: `url(#${id}-icon-gradient)`, local: true, stops: Array(4).fill(grey) });
  }
  const moved = await page.evaluate(async () => {
    const transform = () => document.getElementById("sync-btn-icon-gradient").getAttribute("gradientTransform");
    const first = transform();
    await new Promise((resolve) => setTimeout(resolve, 120));
    return { moved: transform() !== first, same: transform() === document.getElementById("monitor-gradient-a").getAttribute("gradientTransform") };
  });
  assert.deepEqual(moved, { moved: true, same: true });
  await context.close();
});
