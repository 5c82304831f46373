// What a user sees at the window sizes a host opens: nothing runs under
// anything else, nothing is cut, and long texts can be read to the end.
import assert from "node:assert/strict";
import { test } from "node:test";
import { assertReachable, openPage, screenshot, useHarness, setWindowSize } from "./harness/page-harness.mjs";

const harness = useHarness();

const LONG_TRACK = {
  valid: true, sourceAppId: "com.spotify.client", title: "Midnight Reference (Extended Club Mix With A Very Long Title Indeed)",
  artist: "The Comparators featuring Somebody Else Entirely", album: "Level Ground", elapsedSeconds: 84, durationSeconds: 245,
  isPlaying: true, infoTimestampEpoch: 0, artworkDataUrl: "",
};

async function openWithTrack(size, track = LONG_TRACK, config = {}) {
  const opened = await openPage(harness, { ...size, config });
  await opened.page.evaluate((answer) => __backend.answerWith("getNowPlayingInfo", { value: { ...answer, infoTimestampEpoch: Date.now() / 1000 } }), track);
  await opened.page.waitForFunction((title) => document.getElementById("np-title").textContent === title, track.title);
  return opened;
}

for (const [width, height] of [[540, 194], [780, 280]]) {
  test(`at ${width}x${height} a long title ends before the transport and scrolls until its end shows`, async () => {
    const { page, context, errors } = await openWithTrack({ width, height });
    for (const id of ["np-prev-btn", "np-playpause-btn", "np-next-btn"]) await assertReachable(page, `#${id}`);
    const lines = await page.evaluate(() => {
      const box = (element) => element.getBoundingClientRect();
      const prev = box(document.getElementById("np-prev-btn"));
      return ["np-title", "np-artist"].map((id) => {
        const span = document.getElementById(id);
        const line = span.parentElement;
        return {
          id, lineRight: box(line).right, prevLeft: prev.left, scrolling: span.classList.contains("scrolling"),
          shift: parseFloat(span.style.getPropertyValue("--marquee-shift")), overflow: span.scrollWidth - line.clientWidth,
        };
      });
    });
    for (const line of lines) {
      assert.ok(line.lineRight <= line.prevLeft, `${line.id} ends at ${line.lineRight}, the transport starts at ${line.prevLeft}`);
      assert.ok(line.scrolling && line.overflow > 1, `${line.id} scrolls`);
      assert.equal(line.shift, -line.overflow, `${line.id} scrolls by what its own box hides`);
    }
    // At the scroll's far end the title's last letter sits inside its box, left of the transport.
    const end = await page.evaluate(() => {
      const span = document.getElementById("np-title");
      for (const motion of [...span.getAnimations(), ...span.parentElement.getAnimations()]) {
        motion.pause();
        motion.currentTime = motion.effect.getComputedTiming().duration * 0.9;
      }
      return {
        spanRight: span.getBoundingClientRect().right, lineRight: span.parentElement.getBoundingClientRect().right,
        fadeAt: getComputedStyle(span.parentElement).maskPosition,
      };
    });
    assert.ok(Math.abs(end.spanRight - end.lineRight) < 1, `the end of the title shows: ${JSON.stringify(end)}`);
    assert.equal(end.fadeAt, "0px 0px", "the edge fade has slid out past the last letter");
    await screenshot(page, `long-title-end-${width}x${height}`);
    assert.deepEqual(errors, []);
    await context.close();
  });
}

// The text of an element as lines: one box per line it takes.
function textLines(page, id) {
  return page.evaluate((i) => {
    const range = document.createRange();
    range.selectNodeContents(document.getElementById(i));
    const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
    return tops.size;
  }, id);
}

// One page taken through the sizes: each size's run through the modes ends on
// the integrated readings it started from.
test("at each size the caption and the readouts keep clear of the level bars and their labels whole", async () => {
  const { page, context, errors } = await openPage(harness, { width: 540, height: 194, config: { relays: { streamActiveToggle: true } } });
  await page.evaluate(() => __backend.answerWith("getMeterLevels", { value: { a: -11, aI: -14.2, aS: -13.1, aM: -12.5, b: -8, bAvailable: true, bI: -19.6, bS: -19.1, bM: -18.7, aBlocks: 200, bNorm: 0, bBlocks: 200 } }));
  for (const [width, height] of [[540, 194], [780, 280], [936, 336]]) {
    await setWindowSize(page, width, height);
    await page.waitForFunction(() => ["a", "b"].every((side) => document.getElementById(`lufs-value-${side}-text`).textContent.endsWith("LUFS INTEGRATED"))
      && document.getElementById("lufs-value-b-text").textContent === "-19.6 LUFS INTEGRATED");
    for (const side of ["a", "b"]) await assertReachable(page, `#lufs-value-${side}`, `${width}x${height}: #lufs-value-${side}`);
    const caption = await page.evaluate(() => {
      const range = document.createRange();
      range.selectNodeContents(document.getElementById("monitor-caption"));
      const text = range.getBoundingClientRect();
      const bar = document.querySelector('[data-side="b"] .lufs-meter').getBoundingClientRect();
      return { text: document.getElementById("monitor-caption").textContent, right: text.right, barLeft: bar.left };
    });
    assert.equal(caption.text, "REFERENCE");
    assert.ok(caption.right <= caption.barLeft, `${width}x${height}: "REFERENCE" ends at ${caption.right}, B's bar starts at ${caption.barLeft}`);
    // Each mode in turn: the value on one line, the mode's label whole on the next.
    for (const mode of ["MOMENTARY", "SHORT TERM", "INTEGRATED"]) {
      for (const side of ["a", "b"]) {
        while (!(await page.evaluate((s) => document.getElementById(`lufs-value-${s}-text`).textContent, side)).endsWith(mode))
          await page.locator(`#lufs-value-${side}`).click();
        assert.ok((await textLines(page, `lufs-value-${side}-text`)) <= 2, `${width}x${height}: ${side}'s ${mode} readout takes at most two lines`);
      }
      await screenshot(page, `readouts-${mode.replace(" ", "-").toLowerCase()}-${width}x${height}`);
    }
  }
  assert.deepEqual(errors, []);
  await context.close();
});

// One page taken through the sizes.
test("at each size the main view's controls are whole, inside the stage and on top", async () => {
  const { page, context, errors } = await openWithTrack({ width: 540, height: 194 });
  for (const [width, height] of [[540, 194], [780, 280], [896, 322], [936, 336]]) {
    await setWindowSize(page, width, height);
    const controls = ["#ab-toggle", "#np-artwork-box", "#np-prev-btn", "#np-playpause-btn", "#np-next-btn", "#np-progress-track",
      "#loop-toggle-btn", "#sync-btn", "#gain-field-input", "#gain-auto-btn", "#gain-reset-btn", "#preview-menu-btn",
      "#header-stereo-btn", "#header-loudness-btn", "#header-tonal-btn", "#unified-search-btn", "#saved-tracks-btn", "#settings-pick"];
    for (const selector of controls) await assertReachable(page, selector, `${width}x${height}: ${selector}`);
    const titleRow = await page.evaluate(() => [document.getElementById("np-text").getBoundingClientRect().right, document.getElementById("np-prev-btn").getBoundingClientRect().left]);
    assert.ok(titleRow[0] <= titleRow[1], `${width}x${height}: the title row ends at ${titleRow[0]}, before the transport at ${titleRow[1]}`);
    const label = await page.evaluate(() => {
      const element = document.querySelector(".gain-inline-label");
      return { text: element.textContent, scroll: element.scrollWidth, client: element.clientWidth };
    });
    assert.equal(label.text, "Gain match");
    assert.ok(label.scroll <= label.client, `${width}x${height}: "Gain match" is whole (${label.scroll} of ${label.client})`);
    await screenshot(page, `main-view-${width}x${height}`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});
