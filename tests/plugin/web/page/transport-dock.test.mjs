// The reference's transport travelling into the open measurement panel's dock
// and back home: no control lost or duplicated, one flight at a time, landing
// where the panel's end pose puts it, and the switch to the search panel.
import assert from "node:assert/strict";
import { test } from "node:test";
import { animationsSettled, openPage, screenshot, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();

const CONTROLS = ["np-elapsed", "np-progress-track", "np-duration", "loop-toggle-btn", "sync-btn"];

const playing = {
  valid: true, sourceAppId: "org.mpris.MediaPlayer2.player", title: "Midnight Reference", artist: "The Comparators",
  album: "Level Ground", elapsedSeconds: 84, durationSeconds: 245, isPlaying: true, infoTimestampEpoch: 0, artworkDataUrl: "",
};

async function openWithSong(options = {}) {
  const opened = await openPage(harness, options);
  await opened.page.evaluate((info) => {
    __backend.answerWith("getNowPlayingInfo", { value: { ...info, infoTimestampEpoch: Date.now() / 1000 } });
  }, playing);
  await opened.page.waitForFunction(() => document.getElementById("np-duration").textContent === "4:05");
  return opened;
}

// Where every control is: its parent, its next sibling and its box on the main view, in design pixels.
const places = (page) =>
  page.evaluate((ids) => {
    const view = document.getElementById("main-view").getBoundingClientRect();
    const scale = document.getElementById("stage").getBoundingClientRect().width / 540;
    return Object.fromEntries(ids.map((id) => {
      const control = document.getElementById(id);
      const box = control.getBoundingClientRect();
      return [id, {
        count: document.querySelectorAll(`#${id}`).length,
        parent: control.parentElement.id || control.parentElement.className,
        next: control.nextElementSibling?.id || control.nextElementSibling?.className || null,
        inDock: Boolean(control.closest("#analysis-transport")),
        panel: control.closest(".measurement-panel")?.id ?? null,
        box: [box.left - view.left, box.top - view.top, box.width, box.height].map((v) => Math.round((v / scale) * 100) / 100),
      }];
    }));
  }, CONTROLS);

const flights = (page) =>
  page.evaluate(() => [...document.querySelectorAll(".transport-flight")].map((layer) => {
    const [animation] = layer.getAnimations();
    const frames = animation.effect.getKeyframes();
    return {
      control: layer.firstElementChild?.id,
      duration: animation.effect.getTiming().duration,
      from: Number(frames[0].opacity),
      to: Number(frames.at(-1).opacity),
      landing: [frames.at(-1).transform, frames.at(-1).width, frames.at(-1).height],
    };
  }));

const settled = (page) => page.waitForFunction(() => document.querySelectorAll(".transport-flight, .transport-placeholder").length === 0
  && !document.querySelector(".transport-lifted"));

// Flights last 330-450 ms, less than a busy machine may take between a click
// and the next look: the next flights are held still at `fraction` of their
// way as they start, until `letFlightsGo`.
const holdNextFlights = (page, fraction = 0) =>
  page.evaluate((part) => {
    window.__flightsHeld = false;
    const view = document.getElementById("main-view");
    new MutationObserver((_, observer) => {
      const flights = [...view.querySelectorAll(".transport-flight")].flatMap((layer) => layer.getAnimations());
      if (flights.length === 0) return;
      observer.disconnect();
      for (const flight of flights) {
        flight.pause();
        flight.currentTime = flight.effect.getTiming().duration * part;
      }
      window.__flightsHeld = true;
    }).observe(view, { childList: true });
  }, fraction);

const flightsHeld = (page) => page.waitForFunction(() => window.__flightsHeld);

const letFlightsGo = (page) =>
  page.evaluate(() => document.querySelectorAll(".transport-flight").forEach((layer) => layer.getAnimations().forEach((flight) => flight.play())));

test("the transport flies into the loudness panel's dock and exactly back home", async () => {
  const { page, context, errors } = await openWithSong();
  const home = await places(page);
  for (const id of CONTROLS) assert.equal(home[id].inDock, false, `${id} starts at home`);

  await holdNextFlights(page);
  await page.locator("#header-loudness-btn").click();
  await flightsHeld(page);
  const outward = await flights(page);
  assert.deepEqual(outward.map((f) => f.control).sort(), [...CONTROLS].sort(), "each control rides its own layer");
  for (const flight of outward) {
    assert.equal(flight.duration, 450);
    assert.ok(Math.abs(flight.from - 0.38) < 0.01, `${flight.control} leaves dimmed with A selected (${flight.from})`);
    assert.equal(flight.to, 1, `${flight.control} lands at full strength`);
  }
  const inFlight = await places(page);
  for (const id of CONTROLS) assert.equal(inFlight[id].count, 1, `${id} exists once while flying`);
  await letFlightsGo(page);

  await settled(page);
  const docked = await places(page);
  for (const id of CONTROLS) {
    assert.equal(docked[id].count, 1);
    assert.equal(docked[id].panel, "loudness-centre", `${id} is in the loudness panel`);
    assert.equal(docked[id].inDock, true);
  }
  // The landing boxes were taken from the panel's end pose.
  for (const flight of outward) {
    const [x, y, w, h] = docked[flight.control].box;
    const [tx, ty] = flight.landing[0].match(/-?[\d.]+/g).map(Number);
    assert.ok(Math.abs(tx - x) < 0.6 && Math.abs(ty - y) < 0.6, `${flight.control} landed where its flight ended: ${flight.landing} vs ${[x, y]}`);
    assert.ok(Math.abs(parseFloat(flight.landing[1]) - w) < 0.6 && Math.abs(parseFloat(flight.landing[2]) - h) < 0.6);
  }
  assert.equal(await page.evaluate(() => document.getElementById("analysis-transport").getAttribute("aria-label")), "Reference position and looping");
  await screenshot(page, "transport-loudness-650x234");

  // The scrub bar still works from the dock.
  const track = await page.locator("#np-progress-track").boundingBox();
  await page.mouse.click(track.x + track.width / 2, track.y + track.height / 2);
  await page.waitForFunction(() => __backend.callsOf("seekExternalPlayback").length > 0);

  await holdNextFlights(page);
  await page.keyboard.press("Escape");
  await flightsHeld(page);
  const back = await flights(page);
  assert.equal(back.length, 5);
  for (const flight of back) {
    assert.equal(flight.duration, 330);
    assert.equal(flight.from, 1);
    assert.ok(Math.abs(flight.to - 0.38) < 0.01, `${flight.control} lands dimmed again (${flight.to})`);
  }
  await letFlightsGo(page);
  await settled(page);
  assert.deepEqual(await places(page), home, "every control is exactly back home");
  assert.equal(await page.evaluate(() => document.getElementById("analysis-transport").hidden), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test("one flight at a time; panel to panel without flying; a style-sheet animation keeps its time", async () => {
  const { page, context, errors } = await openWithSong();
  const home = await places(page);
  const demoTime = () => page.evaluate(() => document.getElementById("loop-demo").getAnimations({ subtree: true })[0]?.currentTime ?? null);
  await page.evaluate(() => document.getElementById("loop-demo").classList.add("run"));
  await page.waitForFunction(() => document.getElementById("loop-demo").getAnimations({ subtree: true })[0]?.currentTime >= 300);
  const before = await demoTime();
  // The outward flights are held a third of the way, so that the close below
  // comes mid-flight however slowly this machine draws.
  await holdNextFlights(page, 1 / 3);
  await page.locator("#header-loudness-btn").click();
  const after = await demoTime();
  assert.ok(before >= 300 && after >= before, `the loop hint's animation went on (${before} then ${after})`);

  // Closing at once ends the outward flights before the way back starts.
  await flightsHeld(page);
  await holdNextFlights(page);
  await page.keyboard.press("Escape");
  await flightsHeld(page);
  const back = await flights(page);
  assert.equal(back.length, 5, "the outward flights were ended");
  assert.ok(back.every((f) => f.duration === 330));
  await letFlightsGo(page);
  await settled(page);
  assert.deepEqual(await places(page), home);

  // Loudness, then stereo: the transport changes docks without flying.
  await page.locator("#header-loudness-btn").click();
  await settled(page);
  await page.locator("#header-stereo-btn").click();
  assert.equal((await flights(page)).length, 0, "no flight between two measurement panels");
  const inStereo = await places(page);
  for (const id of CONTROLS) assert.equal(inStereo[id].panel, "stereo-centre", `${id} is in the stereo panel`);
  await page.locator("#header-tonal-btn").click();
  assert.equal((await flights(page)).length, 0);
  const inTonal = await places(page);
  for (const id of CONTROLS) assert.equal(inTonal[id].panel, "spectrum-view-a", `${id} is in the tonal panel`);
  await page.locator("#header-tonal-btn").click();
  await settled(page);
  assert.deepEqual(await places(page), home);
  assert.deepEqual(errors, []);
  await context.close();
});

test("switching to the search panel lifts the dock, fades it and sends the controls home", async () => {
  const { page, context, errors } = await openWithSong();
  const home = await places(page);
  await page.locator("#header-stereo-btn").click();
  await settled(page);
  const docked = await places(page);
  // The fade lasts 180 ms, less than a busy machine may take between the click
  // and the next look: the dock is read as it lifts and its fade held there.
  await page.evaluate(() => {
    const dock = document.getElementById("analysis-transport");
    new MutationObserver((_, observer) => {
      if (!dock.classList.contains("transport-lifted")) return;
      observer.disconnect();
      const [fade] = dock.getAnimations();
      fade?.pause();
      window.__lift = {
        parent: dock.parentElement.id,
        inert: dock.inert,
        fade: fade && [fade.effect.getTiming().duration, fade.effect.getTiming().easing],
        flights: document.querySelectorAll(".transport-flight").length,
      };
    }).observe(dock, { attributes: true, attributeFilter: ["class"] });
  });
  await page.locator("#unified-search-btn").click();
  await page.waitForFunction(() => window.__lift !== undefined);
  const lifted = await page.evaluate(() => window.__lift);
  assert.deepEqual(lifted, { parent: "main-view", inert: true, fade: [180, "ease-out"], flights: 0 });
  const whileLifted = await places(page);
  for (const id of CONTROLS) {
    assert.equal(whileLifted[id].count, 1);
    assert.deepEqual(whileLifted[id].box, docked[id].box, `${id} stays where it was while it fades`);
  }
  await page.evaluate(() => document.getElementById("analysis-transport").getAnimations().forEach((fade) => fade.play()));
  await settled(page);
  assert.deepEqual(await places(page), home);
  assert.equal(await page.evaluate(() => document.getElementById("analysis-transport").hidden), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test("screenshots: the transport in the stereo panel's dock", async () => {
  const { page, context, errors } = await openWithSong();
  await page.evaluate(() => {
    const bins = Array.from({ length: 61 }, (_, i) => 0.05 + 0.4 * Math.exp(-((i - 30) ** 2) / 60));
    window.__frame = 1;
    __backend.handle("getStereoField", () => ({
      a: { bins, correlation: 0.62, width: 0.41, balanceDb: 0, levelDb: -12, frame: window.__frame++ },
      b: { bins: bins.map((v, i) => v * (0.6 + i / 120)), correlation: 0.2, width: 0.7, balanceDb: 0, levelDb: -14, frame: window.__frame },
    }));
  });
  await page.locator("#ab-toggle").click();
  await page.locator("#header-stereo-btn").click();
  await settled(page);
  await animationsSettled(page);
  await screenshot(page, "transport-stereo-650x234", { shows: ["#stereo-centre"] });
  assert.deepEqual(errors, []);
  await context.close();
});
