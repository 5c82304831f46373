// What a user sees at the window sizes a host opens: nothing runs under
// anything else, nothing is cut, and long texts can be read to the end.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, screenshot, seenOnStage, useHarness } from "./harness/page-harness.mjs";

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
    for (const id of ["np-prev-btn", "np-playpause-btn", "np-next-btn"]) await seenOnStage(page, `#${id}`);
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
