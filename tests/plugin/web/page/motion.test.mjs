// The page's motion: glyph outlines from the page font, the EQ bars, the
// dotted outlines, and nothing that runs per frame while nothing moves.
import assert from "node:assert/strict";
import { test } from "node:test";
import { animationsSettled, openPage, pageFrames, pageModule, screenshot, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();

const LOUD = { a: -12, aI: -14, aS: -13, aM: -12, b: -10, bAvailable: true, bI: -11, bS: -10, bM: -10, aBlocks: 10, bNorm: 0, bBlocks: 10 };
const PNG_RED = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==";

const barScales = (page, side) => page.evaluate((s) => [...document.querySelectorAll(`#${s}-btn .ab-eq i`)]
  .map((bar) => new DOMMatrix(getComputedStyle(bar).transform).d), side);
// Waits until a side's bars run (one above rest) or rest (all at a quarter).
const waitForBars = (page, side, running) => page.waitForFunction(([s, run]) => {
  const scales = [...document.querySelectorAll(`#${s}-btn .ab-eq i`)].map((bar) => new DOMMatrix(getComputedStyle(bar).transform).d);
  return run ? scales.some((v) => v > 0.3) : scales.every((v) => Math.abs(v - 0.25) < 0.0005);
}, [side, running]);

test("the letters are outlines of the page font, as the browser sets the same text", async () => {
  const { page, context, errors } = await openPage(harness);
  const result = await page.evaluate(() => {
    const context2d = document.createElement("canvas").getContext("2d");
    const measure = (font, text) => {
      context2d.font = `${font} "Plus Jakarta Sans"`;
      const m = context2d.measureText(text);
      return { ink: m.actualBoundingBoxLeft + m.actualBoundingBoxRight, ascent: m.actualBoundingBoxAscent };
    };
    const letter = document.querySelector("#a-btn .monitor-svg-face");
    const box = letter.getBBox();
    return {
      letterText: [...document.getElementById("a-btn").childNodes].filter((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim()).length,
      letterBox: { height: box.height, width: box.width },
      browserA: measure("700 39px", "A"),
      faces: document.querySelectorAll("#ab-toggle .monitor-svg-face").length,
    };
  });
  assert.equal(result.letterText, 0, "no shaped text left in the letter");
  assert.equal(result.faces, 2);
  assert.ok(Math.abs(result.letterBox.height - result.browserA.ascent) < 0.6, `A: outline ${result.letterBox.height} vs text ${result.browserA.ascent}`);
  // Chromium gives text bounds in whole pixels: widths agree to about a pixel.
  assert.ok(Math.abs(result.letterBox.width - result.browserA.ink) < 1.2, `A: outline ${result.letterBox.width} wide vs text ${result.browserA.ink}`);
  assert.deepEqual(errors, []);
  await context.close();
});

// Counts the animation frames the page asks for from now on.
const countFrames = (page) => page.evaluate(() => {
  window.__framesAsked = 0;
  const ask = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    window.__framesAsked += 1;
    return ask(callback);
  };
});
const framesAsked = (page) => page.evaluate(() => window.__framesAsked);
// Twenty level ticks of 45 ms: the page's own clock, not a fixed wait.
const levelTicks = (page, count) => page.evaluate((n) => window.__backend.callsOf("getMeterLevels").length + n, count)
  .then((until) => page.waitForFunction((n) => window.__backend.callsOf("getMeterLevels").length >= n, until));

test("nothing asks for animation frames while nothing plays; the playhead does while the reference plays", async () => {
  const paused = { valid: true, sourceAppId: "spotify", title: "Still", artist: "A", album: "", elapsedSeconds: 60, durationSeconds: 200, isPlaying: false, infoTimestampEpoch: 0, artworkDataUrl: "" };
  const { page, context } = await openPage(harness, { config: { answers: { getNowPlayingInfo: { value: paused } } } });
  await page.waitForFunction(() => document.getElementById("np-elapsed").textContent === "1:00");
  await countFrames(page);
  await levelTicks(page, 20);
  assert.equal(await framesAsked(page), 0, "at rest");
  const running = await page.evaluate(() => document.getAnimations().filter((animation) => animation.playState === "running")
    .map((animation) => animation.animationName || animation.effect?.target?.id || "script"));
  assert.deepEqual(running, [], "no animation runs at rest, hidden or not");

  await page.evaluate((info) => window.__backend.answerWith("getNowPlayingInfo", { value: { ...info, isPlaying: true } }), paused);
  await page.waitForFunction(() => document.getElementById("np-playpause-btn").dataset.icon === "pause");
  await levelTicks(page, 10);
  const playing = await framesAsked(page);
  assert.ok(playing > 5, `the playhead moves per frame: ${playing}`);

  await page.evaluate((info) => window.__backend.answerWith("getNowPlayingInfo", { value: { ...info, elapsedSeconds: 90 } }), paused);
  await page.waitForFunction(() => document.getElementById("np-playpause-btn").dataset.icon === "play");
  await levelTicks(page, 3);
  const stopped = await framesAsked(page);
  await levelTicks(page, 20);
  assert.equal(await framesAsked(page), stopped, "paused again: no more frames");
  assert.equal(await page.evaluate(() => document.getElementById("np-elapsed").textContent), "1:30", "the paused reading is drawn");
  await context.close();
});

test("a steady level rewrites neither the bars nor the readouts", async () => {
  const { page, context } = await openPage(harness, { config: { answers: { getMeterLevels: { value: LOUD } } } });
  await page.waitForFunction(() => document.getElementById("lufs-value-a-text").textContent.startsWith("-14.0"));
  await page.evaluate(() => {
    window.__meterWrites = 0;
    const observer = new MutationObserver((records) => { window.__meterWrites += records.length; });
    for (const id of ["lufs-meter-fill-a", "lufs-meter-fill-b", "lufs-value-a-text", "lufs-value-b-text"]) {
      observer.observe(document.getElementById(id), { attributes: true, childList: true, characterData: true, subtree: true });
    }
  });
  await levelTicks(page, 20);
  assert.equal(await page.evaluate(() => window.__meterWrites), 0);
  await context.close();
});

// Every poll's answer repeated unchanged: nothing in the document is written,
// so no poll costs the engine style, layout or paint work.
const POLLS = { getMeterLevels: 6, getPreviewState: 3, getNowPlayingInfo: 2, passThrough: 2 };
const pollsRun = (page, counts) => page.evaluate((wanted) => Object.fromEntries(Object.entries(wanted)
  .map(([name, n]) => [name, window.__backend.callsOf(name).length + n])), counts)
  .then((until) => page.waitForFunction((targets) => Object.entries(targets)
    .every(([name, n]) => window.__backend.callsOf(name).length >= n), until, { timeout: 20000 }));

for (const [label, nowPlaying] of [
  ["nothing playing", null],
  ["a paused track", { valid: true, sourceAppId: "spotify", title: "Still", artist: "A", album: "", elapsedSeconds: 60, durationSeconds: 200, isPlaying: false, infoTimestampEpoch: 0, artworkDataUrl: "" }],
]) {
  test(`with ${label}, polls answered the same as before write nothing to the document`, async () => {
    // Loudness readouts to show, but no signal that would set the EQ bars going.
    const steadyLevels = { ...LOUD, a: -70, b: -70 };
    const answers = { getMeterLevels: { value: steadyLevels }, ...(nowPlaying ? { getNowPlayingInfo: { value: nowPlaying } } : {}) };
    const { page, context } = await openPage(harness, { config: { answers } });
    await pollsRun(page, POLLS);
    await page.evaluate(() => {
      window.__writes = [];
      new MutationObserver((records) => {
        for (const record of records) {
          const node = record.target.nodeType === Node.ELEMENT_NODE ? record.target : record.target.parentElement;
          window.__writes.push(`${record.type} ${record.attributeName ?? ""} on ${node?.id || node?.getAttribute?.("class") || node?.tagName}`);
        }
      }).observe(document, { subtree: true, attributes: true, childList: true, characterData: true });
    });
    await pollsRun(page, POLLS);
    assert.deepEqual([...new Set(await page.evaluate(() => window.__writes))], []);
    await context.close();
  });
}

test("the selected side's EQ bars run while it has signal; the other side settles, and reduced motion rests both", async () => {
  const { page, context } = await openPage(harness, { config: { relays: { streamActiveToggle: true }, answers: { getMeterLevels: { value: LOUD } } } });
  await page.waitForFunction(() => document.getElementById("panel-stack").classList.contains("sel-b") && !document.getElementById("panel-stack").classList.contains("eq-quiet-b"));
  await waitForBars(page, "b", true);
  const samples = [];
  for (let i = 0; i < 6; ++i) {
    samples.push(await barScales(page, "b"));
    await pageFrames(page, 5);
  }
  const first = samples.map((s) => s[0]);
  assert.ok(Math.max(...first) - Math.min(...first) > 0.1, `B's bar moves: ${first}`);
  for (const s of samples.flat()) assert.ok(s >= 0.29 && s <= 1.001, `within the loop's range: ${s}`);
  assert.deepEqual(await barScales(page, "a"), [0.25, 0.25, 0.25], "A rests");

  // Switching to A: B's bars go down from wherever they were, A's rise.
  // B's tallest bar, frame by frame from the switch until it rests (ten seconds at most).
  const settling = await page.evaluate(() => new Promise((resolve) => {
    const tallest = [];
    const look = () => {
      const scales = [...document.querySelectorAll("#b-btn .ab-eq i")].map((bar) => new DOMMatrix(getComputedStyle(bar).transform).d);
      tallest.push(Math.max(...scales));
      if (scales.every((v) => Math.abs(v - 0.25) < 0.0005) || tallest.length > 600) resolve(tallest);
      else requestAnimationFrame(look);
    };
    __backend.setRelay("streamActiveToggle", false);
    requestAnimationFrame(look);
  }));
  assert.ok(settling[0] > 0.26, `B settles over frames, not snaps: ${settling.slice(0, 12)}`);
  assert.deepEqual((await barScales(page, "b")).map((s) => Number(s.toFixed(3))), [0.25, 0.25, 0.25]);
  await waitForBars(page, "a", true);

  await page.emulateMedia({ reducedMotion: "reduce" });
  await waitForBars(page, "a", false);
  assert.deepEqual((await barScales(page, "a")).map((s) => Number(s.toFixed(3))), [0.25, 0.25, 0.25]);
  await context.close();
});

test("the running EQ bars move only in frames where a level reading has just come in", async () => {
  const { page, context, errors } = await openPage(harness, { config: { answers: { getMeterLevels: { value: LOUD } } } });
  await waitForBars(page, "a", true);
  // Frame by frame: the level answers received so far and A's bar heights.
  const frames = await page.evaluate(() => new Promise((resolve) => {
    const seen = [];
    const look = () => {
      seen.push({
        answers: __backend.callsOf("getMeterLevels").filter((call) => call.answered).length,
        scales: [...document.querySelectorAll("#a-btn .ab-eq i")].map((bar) => new DOMMatrix(getComputedStyle(bar).transform).d),
      });
      if (seen.length < 120) requestAnimationFrame(look);
      else resolve(seen);
    };
    requestAnimationFrame(look);
  }));
  const moved = (frame, i) => frame.scales.some((scale, bar) => scale !== frames[i].scales[bar]);
  const moves = frames.slice(1).filter(moved);
  const unfed = frames.slice(1).filter((frame, i) => moved(frame, i) && frame.answers === frames[i].answers);
  assert.ok(moves.length >= 10, `the bars run: ${moves.length} of ${frames.length - 1} frames moved them`);
  assert.equal(unfed.length, 0, `${unfed.length} frames moved the bars with no new level reading`);
  // An animation left with the document, even a paused one, makes an engine
  // tick its timeline on every display frame.
  assert.deepEqual(await page.evaluate(() => document.getAnimations().map((animation) => animation.effect?.target?.tagName)), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test("dotted outlines go twice round their chip and show while the preview is on", async () => {
  const previewOn = { value: { enabled: true, supported: true, preset: 0, status: "" } };
  const { page, context } = await openPage(harness, { config: { answers: { getPreviewState: previewOn } } });
  await page.waitForFunction(() => document.getElementById("preview-menu-btn").classList.contains("preview-active"));
  await animationsSettled(page, "#preview-menu-btn");
  const ants = await page.evaluate(() => {
    const host = document.getElementById("preview-menu-btn");
    const path = host.querySelector(".sx-ants path");
    return {
      d: path.getAttribute("d"),
      length: path.getAttribute("pathLength"),
      opacity: getComputedStyle(host.querySelector(".sx-ants")).opacity,
      auto: getComputedStyle(document.querySelector("#gain-auto-btn .sx-ants")).opacity,
      size: [host.offsetWidth, host.offsetHeight],
    };
  });
  assert.equal(ants.length, "30");
  assert.equal(ants.d.match(/A/g).length, 8, "two rounds of four corners");
  assert.match(ants.d, /^M2 0\.5 H20 /, "starts after the top-left corner of a 22 px chip");
  assert.equal(ants.opacity, "1");
  assert.equal(ants.auto, "0", "the auto-match outline only runs during a match");
  const path = await pageModule(page, "motion.js", (m) => m.antsPath(50, 15, 2));
  assert.equal(path, "M2.5 0.5 H47.5 A2 2 0 0 1 49.5 2.5 V12.5 A2 2 0 0 1 47.5 14.5 H2.5 A2 2 0 0 1 0.5 12.5 V2.5 A2 2 0 0 1 2.5 0.5 H47.5 A2 2 0 0 1 49.5 2.5 V12.5 A2 2 0 0 1 47.5 14.5 H2.5 A2 2 0 0 1 0.5 12.5 V2.5 A2 2 0 0 1 2.5 0.5");
  await context.close();
});

test("a cover shows as itself, with nothing drawn around it", async () => {
  const playing = {
    valid: true, sourceAppId: "spotify", title: "Cover", artist: "Flat", album: "", elapsedSeconds: 10, durationSeconds: 200,
    isPlaying: true, infoTimestampEpoch: 0, artworkDataUrl: PNG_RED,
  };
  const { page, context, errors } = await openPage(harness, { config: { answers: { getNowPlayingInfo: { value: playing } } } });
  await page.waitForFunction(() => {
    const cover = document.getElementById("np-artwork");
    return cover.complete && cover.naturalWidth > 0 && getComputedStyle(cover).display !== "none";
  });
  const around = await page.evaluate(() => {
    const row = document.getElementById("np-top-row");
    const cover = document.getElementById("np-artwork").getBoundingClientRect();
    const outside = [...row.querySelectorAll("*")].filter((node) => {
      const box = node.getBoundingClientRect();
      return box.width > 0 && (box.left < cover.left - 0.5 || box.top < cover.top - 0.5) && box.right <= cover.right + 0.5;
    });
    return { canvases: row.querySelectorAll("canvas").length, outside: outside.map((node) => node.id || node.className) };
  });
  assert.deepEqual(around, { canvases: 0, outside: [] });
  await screenshot(page, "motion-cover");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the motion as the user sees it, A and B", async () => {
  for (const bSelected of [false, true]) {
    const { page, context } = await openPage(harness, { config: { relays: { streamActiveToggle: bSelected }, answers: { getMeterLevels: { value: LOUD } } } });
    await waitForBars(page, bSelected ? "b" : "a", true);
    await animationsSettled(page);
    await screenshot(page, `motion-650x234-${bSelected ? "B" : "A"}`, { shows: ["#ab-toggle"] });
    await context.close();
  }
});

test("switching the tonal side in place fades the old plot out over the new one", async () => {
  const { page, context, errors } = await openPage(harness);
  await page.click("#header-tonal-btn");
  await page.waitForFunction(() => document.getElementById("spectrum-view-a").classList.contains("active"));
  // Clicked and read in one task of the page: a fade that a busy machine lets
  // run out before a second round trip would leave nothing to read.
  const during = await page.evaluate(() => {
    document.querySelector('#spectrum-view-a .analysis-source[data-side="b"]').click();
    const copies = [...document.querySelectorAll(".spectrum-plot-leaving")];
    const ids = copies.flatMap((copy) => [...copy.querySelectorAll("[id]")].map((node) => node.id));
    const references = copies.flatMap((copy) => [...copy.querySelectorAll("[stroke^='url(#'], [mask^='url(#']")]
      .map((node) => (node.getAttribute("stroke") || node.getAttribute("mask")).slice(5, -1)));
    return {
      inB: document.querySelectorAll("#spectrum-view-b .spectrum-plot-leaving").length,
      unique: ids.every((id) => document.querySelectorAll(`[id="${id}"]`).length === 1),
      ownReferences: references.length > 0 && references.every((id) => document.getElementById(id)?.closest(".spectrum-plot-leaving")),
    };
  });
  assert.deepEqual(during, { inB: 1, unique: true, ownReferences: true });
  await page.waitForFunction(() => document.querySelectorAll(".spectrum-plot-leaving").length === 0, null, { timeout: 10000 });

  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.click('#spectrum-view-b .analysis-source[data-side="a"]');
  assert.equal(await page.evaluate(() => document.querySelectorAll(".spectrum-plot-leaving").length), 0, "reduced motion switches at once");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the gain match label keeps its measured width and gives it up while the preview column is open", async () => {
  const previewOff = { value: { enabled: false, supported: true, preset: 0, status: "" } };
  const { page, context } = await openPage(harness, { config: { answers: { getPreviewState: previewOff } } });
  await page.waitForFunction(() => !document.getElementById("preview-menu-btn").disabled);
  const measured = await page.evaluate(() => {
    const row = document.querySelector(".gain-inline");
    return { stored: row.style.getPropertyValue("--gain-label-w"), natural: row.querySelector(".gain-inline-label").scrollWidth };
  });
  assert.equal(measured.stored, `${measured.natural}px`);
  assert.ok(measured.natural > 20);
  // The preview goes on (here or in another window): its column opens.
  await page.evaluate(() => __backend.answerWith("getPreviewState", { value: { enabled: true, supported: true, preset: 0, status: "" } }));
  await page.waitForFunction(() => document.querySelector(".gain-inline").classList.contains("preview-expanded"));
  // The collapse is a transition: a busy machine may take longer than its 400 ms.
  await page.waitForFunction(() => document.querySelector(".gain-inline-label").getBoundingClientRect().width === 0);
  const collapsed = await page.evaluate(() => {
    const label = document.querySelector(".gain-inline-label");
    return { width: label.getBoundingClientRect().width, stored: document.querySelector(".gain-inline").style.getPropertyValue("--gain-label-w") };
  });
  assert.deepEqual(collapsed, { width: 0, stored: measured.stored }, "collapsed, and the stored width is not measured again");
  await context.close();
});

test("the loop chip's glyph is one flat colour: grey at rest, green while the loop is on", async () => {
  const wholeSong = { value: { enabled: true, wholeTrack: true, sectionInSeconds: -1, sectionOutSeconds: -1, inSeconds: -1, outSeconds: -1, trackKey: "" } };
  const look = (page) => page.evaluate(() => {
    const button = document.getElementById("loop-toggle-btn");
    return { stroke: getComputedStyle(button.querySelector("svg")).stroke, pictures: button.querySelectorAll("svg").length };
  });
  const { page, context } = await openPage(harness, { config: { answers: { getLoopState: wholeSong } } });
  await page.waitForFunction(() => document.getElementById("loop-toggle-btn").classList.contains("active"));
  await page.mouse.move(5, 5);
  await page.waitForFunction(() => getComputedStyle(document.querySelector("#loop-toggle-btn svg")).stroke === "rgb(74, 222, 128)");
  assert.deepEqual(await look(page), { stroke: "rgb(74, 222, 128)", pictures: 1 });
  await context.close();

  const idle = await openPage(harness);
  await idle.page.mouse.move(5, 5);
  const rest = await look(idle.page);
  assert.match(rest.stroke, /^rgb\(/, "a colour, not a gradient");
  assert.equal(rest.pictures, 1);
  await idle.context.close();
});
