// Drives the page in Debian's Chromium through playwright-core. The page is
// served from the plug-in's own resource table (web_resource_pipe runs the
// same serveWebResource as the plug-in) and talks to the scripted backend of
// juce-backend.js.
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { inflateSync } from "node:zlib";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium, errors } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const backendScript = readFileSync(join(here, "juce-backend.js"), "utf8");

export const PAGE_ORIGIN = "http://duoflect.page";
export const RELOAD_PATH = "/__reload__";
export const artifactsDir = process.env.PAGE_ARTIFACTS || join(here, "..", "..", "..", "..", "..", "build", "page-artifacts");

const CHROMIUM_FLAGS = [
  "--disable-gpu",
  // Software drawing either way; in the browser process it saves a process
  // and a hand-over per frame.
  "--in-process-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--force-device-scale-factor=1",
  // The headless shell hints text fully unless told; slight hinting is what
  // fontconfig gives the desktop browser here, and it draws the same pixels.
  "--font-render-hinting=slight",
  // One list, as the last --disable-features wins. The page's origin is a
  // made-up public host; the catalogue stand-in listens on loopback. In the
  // desktop browser (CHROMIUM=/usr/bin/chromium) each new context opens a
  // headless window whose omnibox popups load as pages of their own and keep a
  // core busy for seconds after every opening.
  `--disable-features=${[
    "BlockInsecurePrivateNetworkRequests", "PrivateNetworkAccessSendPreflights", "LocalNetworkAccessChecks",
    "WebUIOmniboxPopup", "WebUIOmniboxAimPopup", "WebUIOmniboxFullPopup",
  ].join(",")}`,
];

// Variables the browser sets for itself once its threads run (the in-process
// GPU thread sets VK_ICD_FILENAMES). Adding one can move the environment under
// a thread reading it, which crashes in getenv: now and then the browser died
// as it started on a busy machine. One that is there already is replaced in
// place, so each starts out with the value the browser gives it, or any value
// where the browser always sets its own.
const VARIABLES_THE_BROWSER_SETS = { DBUS_SESSION_BUS_ADDRESS: "disabled:", FC_FONTATIONS: "1", VK_ICD_FILENAMES: "" };

// The browser's environment, with LD_PRELOAD=$BROWSER_PRELOAD when that is set
// (for tests of the browser's own process).
function browserEnvironment() {
  const preload = process.env.BROWSER_PRELOAD ? { LD_PRELOAD: process.env.BROWSER_PRELOAD } : {};
  return { ...VARIABLES_THE_BROWSER_SETS, ...process.env, ...preload };
}

// One long-lived pipe process answers the requests in order.
class ResourcePipe {
  constructor(executable) {
    this.process = spawn(executable, [], { stdio: ["pipe", "pipe", "inherit"] });
    this.buffer = Buffer.alloc(0);
    this.waiting = [];
    this.process.stdout.on("data", (chunk) => {
      this.buffer = Buffer.concat([this.buffer, chunk]);
      this.drain();
    });
  }

  drain() {
    while (this.waiting.length) {
      const newline = this.buffer.indexOf(10);
      if (newline < 0) return;
      // "<status> <mime type> <length>"; the type may hold spaces ("; charset=...").
      const header = this.buffer.subarray(0, newline).toString();
      const status = header.slice(0, header.indexOf(" "));
      const length = header.slice(header.lastIndexOf(" ") + 1);
      const mimeType = header.slice(status.length + 1, header.length - length.length - 1);
      const end = newline + 1 + Number(length);
      if (this.buffer.length < end) return;
      const body = this.buffer.subarray(newline + 1, end);
      this.buffer = this.buffer.subarray(end);
      this.waiting.shift()({ status: Number(status), mimeType, body });
    }
  }

  fetch(path) {
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      this.process.stdin.write(`${path}\n`);
    });
  }
}

// The table is built into the pipe and never changes while it runs, so each
// path goes through the pipe once per test file; every page still asks for
// (and records) every request through its own route.
class CachedResourcePipe extends ResourcePipe {
  answers = new Map();

  fetch(path) {
    if (!this.answers.has(path)) this.answers.set(path, super.fetch(path));
    return this.answers.get(path);
  }

  close() {
    this.process.stdin.end();
  }
}

export async function startHarness() {
  const pipeExecutable = process.env.WEB_RESOURCE_PIPE;
  if (!pipeExecutable) throw new Error("WEB_RESOURCE_PIPE is not set (run through ctest)");
  mkdirSync(artifactsDir, { recursive: true });
  const pipe = new CachedResourcePipe(pipeExecutable);
  // Debian's headless shell: the same engine without the desktop browser's
  // windows, which a new context otherwise builds (and draws) at every opening.
  let browser;
  try {
    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM || "/usr/bin/chromium-headless-shell",
      headless: true,
      args: CHROMIUM_FLAGS,
      env: browserEnvironment(),
    });
  } catch (error) {
    // A browser that did not start must not leave the pipe holding the file
    // open until ctest's limit: the file fails at once instead.
    pipe.close();
    throw error;
  }
  return {
    browser,
    pipe,
    async stop() {
      await browser.close();
      pipe.close();
    },
  };
}

// One browser and resource pipe for a test file, started before its tests
// and stopped after them.
export function useHarness() {
  let running = null;
  before(async () => {
    running = await startHarness();
  });
  after(async () => {
    await running?.stop();
  });
  return {
    get browser() {
      return running.browser;
    },
    get pipe() {
      return running.pipe;
    },
  };
}

// Opens the page at a window size. Options:
//   config: handed to the backend (relays: initial values; relayDelayMs; functions)
//   clock: install fake timers before the page runs (Playwright's clock); "paused": and hold them still from the start
//   holdResource: a file name whose answer waits until the returned release() is called
//   waitUntilReady: wait for interface-ready (default true)
//   initScript: a function run in the page before its own scripts
//   fresh: open in a context of its own even where a page could be reused
// A page handed back by an earlier case of the file (its context.close()) is
// opened again when it can be: a new document in the same renderer costs
// less than a new context and page, which start a renderer of their own. A
// clock cannot be taken off a context, so a case with one always gets a
// context of its own, closed for good afterwards.
export async function openPage(harness, { width = 650, height = 234, config = {}, clock = false, holdResource, waitUntilReady = true, initScript, fresh = false } = {}) {
  const reusable = !clock && !fresh;
  const opened = (reusable && (await takeSparePage(harness.browser, width, height))) || (await newPage(harness.browser, width, height));
  const { context, page } = opened;
  const requests = [];
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  // The reload poll's misses are the page's design, not errors.
  page.on("console", (message) => {
    if (message.type() === "error" && !message.location().url?.endsWith(RELOAD_PATH)) errors.push(message.text());
  });

  let releaseHeld = () => {};
  const held = new Promise((resolve) => {
    releaseHeld = resolve;
  });
  await page.route(`${PAGE_ORIGIN}/**`, async (route) => {
    const path = new URL(route.request().url()).pathname + new URL(route.request().url()).search;
    if (holdResource && path.split("?")[0].endsWith(`/${holdResource}`)) await held;
    const answer = await harness.pipe.fetch(path);
    requests.push({ path, status: answer.status, mimeType: answer.mimeType });
    if (answer.status !== 200) return route.fulfill({ status: 404, body: "" });
    return route.fulfill({ status: 200, contentType: answer.mimeType, body: answer.body });
  });

  if (clock) await page.clock.install({ time: new Date("2026-01-01T12:00:00Z") });
  if (clock === "paused") await page.clock.pauseAt(new Date("2026-01-01T12:00:01Z"));
  const initScripts = [
    await page.addInitScript((value) => {
      window.__pageTestConfig = value;
    }, config),
    await page.addInitScript({ content: backendScript }),
  ];
  if (initScript) initScripts.push(await page.addInitScript(initScript));
  const closing = reusable ? () => handBack(harness.browser, opened, initScripts) : () => context.close();
  // A held module script holds DOMContentLoaded too, so only wait for the document.
  await page.goto(`${PAGE_ORIGIN}/`, { waitUntil: holdResource ? "commit" : "domcontentloaded" });
  if (waitUntilReady) await waitForInterface(page);
  return { page, context: { close: once(closing) }, requests, errors, releaseHeld };
}

// One page of each browser kept for the next opening, with its context.
const sparePages = new WeakMap();

// A page in a context of its own, with the listeners Playwright itself keeps
// on it (those stay when the page is handed back).
async function newPage(browser, width, height) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  return { context, page, ownListeners: new Map(page.eventNames().map((name) => [name, page.listeners(name)])) };
}

// The spare page at the size asked for and with a new context's media, or
// null when there is none.
async function takeSparePage(browser, width, height) {
  const spare = sparePages.get(browser);
  if (!spare) return null;
  sparePages.delete(browser);
  await spare.page.setViewportSize({ width, height });
  await spare.page.emulateMedia(NEW_CONTEXT_MEDIA);
  return spare;
}

// What a new context emulates unless told otherwise.
const NEW_CONTEXT_MEDIA = { media: null, colorScheme: "light", reducedMotion: "no-preference", forcedColors: "none", contrast: "no-preference" };

// Longer than a blank page takes on a busy machine; a page that cannot leave
// its document by then is not worth keeping.
const LEAVE_TIMEOUT_MS = 15000;

// Takes a case's page back for the next opening: its document is left for a
// blank one first (its timers and requests end with it), then the case's
// routes, init scripts and listeners go and a button left down is let up.
// A page that fails any of that, whose case started the clock itself, or
// when one is kept already, is closed with its context.
async function handBack(browser, opened, initScripts) {
  const { context, page } = opened;
  try {
    if (await withinLeaveTimeout(page.evaluate(() => "__pwClock" in globalThis))) throw new Error("the case started Playwright's clock");
    await page.goto("about:blank", { timeout: LEAVE_TIMEOUT_MS });
    await page.unrouteAll({ behavior: "ignoreErrors" });
    for (const script of initScripts) await script.dispose();
    removeListenersBut(page, opened.ownListeners);
    await page.mouse.up();
  } catch {
    await context.close();
    return;
  }
  if (sparePages.has(browser)) await context.close();
  else sparePages.set(browser, opened);
}

// An evaluate has no time limit of its own: a page too busy to answer is
// thrown away rather than waited for.
function withinLeaveTimeout(promise) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error("the page did not answer")), LEAVE_TIMEOUT_MS);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

function removeListenersBut(page, kept) {
  for (const name of page.eventNames()) {
    for (const listener of page.listeners(name)) if (!kept.get(name)?.includes(listener)) page.off(name, listener);
  }
}

function once(action) {
  let result = null;
  return () => (result ??= action());
}

// Holds the dotted outlines' march still. It is a CSS animation: it runs in
// real time, out of the fake clock's reach, and redraws the page every frame
// while shown (about a quarter of a core here). For cases that do not look at
// the march; the dots are still drawn, at rest.
export async function holdOutlineMarch(page) {
  await page.addStyleTag({ content: ".sx-ants path { animation-play-state: paused !important; }" });
}

// Gives an open page a new window size and waits until the stage is fitted to
// it, as it is when a page opens at that size.
export async function setWindowSize(page, width, height) {
  await page.setViewportSize({ width, height });
  await page.waitForFunction(([w, h]) => {
    const zoom = Number(document.getElementById("stage").style.zoom || 1);
    return innerWidth === w && innerHeight === h && Math.abs(zoom - Math.min(w / 540, h / 194)) < 0.005;
  }, [width, height]);
}

export async function waitForInterface(page) {
  await page.waitForFunction(() => document.documentElement.classList.contains("interface-ready"));
  await page.evaluate(() => document.fonts.ready);
}

// Writes a picture of the page. `shows` lists the selectors the picture is
// taken for; each is asserted reachable first, so the picture is checked by
// the geometry it shows rather than written for nobody.
export async function screenshot(page, name, { shows = [] } = {}) {
  for (const selector of shows) await assertReachable(page, selector, `${name}: ${selector}`);
  const path = join(artifactsDir, `${name}.png`);
  await page.screenshot({ path });
  return path;
}

// What a user can see and reach: the element is drawn (displayed, visible,
// not faded below readable), lies wholly inside the stage, is the topmost
// element at its centre, and nothing between it and the stage had to scroll
// to bring it there (the stage clips, so a click that scrolls it hides faults).
// Polls each frame until that holds or `timeoutMs` passes, so a transition
// is waited for, not slept over. Answers the element's box in design pixels
// from the stage's top-left.
export async function assertReachable(page, selector, message = selector, { timeoutMs = 5000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const found = await page.evaluate(probeReachable, selector);
    if (!found.problem) return found.design;
    if (Date.now() > deadline) {
      throw new Error(`${message}: ${found.problem}${found.design ? ` at ${JSON.stringify(found.design)}` : ""}`);
    }
    // Each frame probed in the page itself, not through a round trip per
    // frame; running out of time is left to the probe above.
    await untilInPage(page, `!(${probeReachable})(${JSON.stringify(selector)}).problem`, null, deadline - Date.now());
  }
}

// Runs `predicate(arg)` in the page each frame until it holds or `timeoutMs`
// passes; answers whether it held. For waits whose running out the caller
// reports in its own words.
export async function untilInPage(page, predicate, arg, timeoutMs) {
  try {
    await page.waitForFunction(predicate, arg, { timeout: Math.max(timeoutMs, 1), polling: "raf" });
    return true;
  } catch (error) {
    if (!(error instanceof errors.TimeoutError)) throw error;
    return false;
  }
}

function probeReachable(target) {
  const READABLE_OPACITY = 0.3;
  const element = document.querySelector(target);
  if (!element) return { problem: "not in the document" };
  const stage = document.getElementById("stage");
  let opacity = 1;
  for (let node = element; node && node.nodeType === 1; node = node.parentElement) {
    const style = getComputedStyle(node);
    if (style.display === "none") return { problem: `not displayed (${node.id || node.className})` };
    opacity *= Number(style.opacity);
  }
  if (opacity < READABLE_OPACITY) return { problem: `faded to opacity ${opacity.toFixed(2)}` };
  if (getComputedStyle(element).visibility !== "visible") return { problem: "not visible" };
  const scrolled = [];
  for (let node = element.parentElement; node; node = node.parentElement) {
    const style = getComputedStyle(node);
    const userScrolls = /auto|scroll/.test(style.overflowX + style.overflowY) && node !== stage;
    if (!userScrolls && (node.scrollTop !== 0 || node.scrollLeft !== 0)) scrolled.push(node.id || node.tagName);
  }
  if (scrolled.length) return { problem: `scrolled to reach it: ${scrolled.join(", ")}` };
  const box = element.getBoundingClientRect();
  const frame = stage.getBoundingClientRect();
  const scale = frame.width / 540;
  const design = { left: (box.left - frame.left) / scale, top: (box.top - frame.top) / scale, width: box.width / scale, height: box.height / scale };
  design.right = design.left + design.width;
  design.bottom = design.top + design.height;
  if (box.width < 1 || box.height < 1) return { problem: "zero-sized", design };
  const slack = 0.51;
  if (design.left < -slack || design.top < -slack || design.right > 540 + slack || design.bottom > 194 + slack) {
    return { problem: "outside the stage", design };
  }
  // Hit testing skips what ignores the pointer (tooltips); such an element is asked for as if it took it.
  const inline = element.style.pointerEvents;
  element.style.pointerEvents = "auto";
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  element.style.pointerEvents = inline;
  if (!hit || !(element === hit || element.contains(hit))) {
    const name = hit ? `${hit.tagName.toLowerCase()}#${hit.id}.${String(hit.className?.baseVal ?? hit.className)}` : "nothing";
    return { problem: `covered by ${name}`, design };
  }
  return { design };
}

// The page's own module instance (same URL as main.js imported it).
export function pageModule(page, file, fn) {
  return page.evaluate(async ([moduleUrl, body]) => {
    const module = await import(moduleUrl);
    return new Function("m", `return (${body})(m);`)(module);
  }, [`${PAGE_ORIGIN}/${file}`, fn.toString()]);
}

// The pixels the page shows inside `clip` (client pixels): { width, height,
// at(x, y) -> [r, g, b] }.
export async function screenPixels(page, clip) {
  return decodePng(await page.screenshot({ clip }));
}

// The same, taken at once through the browser's own protocol: Playwright's
// screenshot first waits for the page's fonts, which hides a page drawn before
// they came.
export async function screenPixelsNow(page, clip) {
  const session = await page.context().newCDPSession(page);
  const { data } = await session.send("Page.captureScreenshot", { format: "png", clip: { ...clip, scale: 1 } });
  await session.detach();
  return decodePng(Buffer.from(data, "base64"));
}

// The browser's screenshots are 8-bit RGB or RGBA, not interlaced. Decoded
// here rather than in the page: handing every pixel back from the page as a
// value cost seconds of CPU for a panel-sized clip.
function decodePng(png) {
  const chunks = [];
  let width = 0;
  let height = 0;
  let channels = 0;
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8);
      channels = { 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || interlace !== 0) throw new Error(`PNG of depth ${depth}, colour type ${colour}, interlace ${interlace}`);
    } else if (type === "IDAT") chunks.push(body);
    at += 12 + length;
  }
  const data = unfilterRows(inflateSync(Buffer.concat(chunks)), width, height, channels);
  return {
    width,
    height,
    at(x, y) {
      const i = (Math.round(y) * width + Math.round(x)) * channels;
      return [data[i], data[i + 1], data[i + 2]];
    },
  };
}

// Undoes each row's PNG filter: the raw samples, row after row.
function unfilterRows(filtered, width, height, channels) {
  const stride = width * channels;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = filtered[y * (stride + 1)];
    const row = filtered.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const at = y * stride;
    for (let x = 0; x < stride; ++x) {
      const left = x >= channels ? out[at + x - channels] : 0;
      const up = y > 0 ? out[at + x - stride] : 0;
      const upLeft = y > 0 && x >= channels ? out[at + x - stride - channels] : 0;
      out[at + x] = (row[x] + predict(filter, left, up, upLeft)) & 0xff;
    }
  }
  return out;
}

function predict(filter, left, up, upLeft) {
  switch (filter) {
    case 0: return 0;
    case 1: return left;
    case 2: return up;
    case 3: return (left + up) >> 1;
    case 4: {
      const p = left + up - upLeft;
      const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
      return pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
    }
    default: throw new Error(`PNG row filter ${filter}`);
  }
}

// Waits until every animation and transition with an end, on the page or under
// `selector`, has ended (repeating ones never end and are left out); what a
// sleep "long enough for the fade" stood for. getAnimations() brings styles up
// to date first, so a transition a change has just started counts.
export async function animationsSettled(page, selector = null, { timeout = 15000 } = {}) {
  await page.waitForFunction((root) => {
    const list = root ? document.querySelector(root)?.getAnimations({ subtree: true }) ?? [] : document.getAnimations();
    return list.every((motion) => motion.playState !== "running" || motion.effect?.getComputedTiming().endTime === Infinity);
  }, selector, { timeout, polling: "raf" });
}

// The page's own loop has run `count` animation frames: every event, task and
// frame callback queued before has had its turn. For "nothing follows" checks.
export function pageFrames(page, count = 2) {
  return page.evaluate((n) => new Promise((resolve) => {
    const step = (left) => (left === 0 ? setTimeout(resolve, 0) : requestAnimationFrame(() => step(left - 1)));
    step(n);
  }), count);
}

// The title an engine would show as a native tooltip at an element's centre:
// that of the innermost element there with a title that is not empty (WebKit
// passes over empty ones), or "" when there is none.
export function tooltipAt(page, selector) {
  return page.evaluate((target) => {
    const box = document.querySelector(target).getBoundingClientRect();
    let node = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    while (node && !node.getAttribute?.("title")) node = node.parentElement;
    return node ? node.getAttribute("title") : "";
  }, selector);
}

// Pauses a page's fake clock a second from its now. Reading now and pausing
// are two round trips, and a busy machine can let that second pass between
// them, which the clock refuses as going back: then it reads again.
export async function pauseClockInASecond(page) {
  for (;;) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + 1000);
      return;
    } catch (error) {
      if (!String(error?.message).includes("Cannot fast-forward to the past")) throw error;
    }
  }
}
