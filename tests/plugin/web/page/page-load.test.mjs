// The page's first picture waits for every script module and the font. In
// the editor each file is a round trip to the host, so all of them are asked
// for as the document's head is read, each once, rather than as each module's
// imports come to light.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { RELOAD_PATH, openPage, useHarness } from "./harness/page-harness.mjs";

const harness = useHarness();

const FONT_PATH = "/fonts/PlusJakartaSans-VariableFont_wght.ttf";

function countsOf(paths) {
  const counts = new Map();
  for (const path of paths) counts.set(path, (counts.get(path) ?? 0) + 1);
  return counts;
}

test("every module the page runs is preloaded from the head, and fetched once", async () => {
  const { page, context, requests, errors } = await openPage(harness);
  const preloaded = await page.evaluate(() =>
    [...document.querySelectorAll('head link[rel="modulepreload"]')].map((link) => {
      const url = new URL(link.href);
      return url.pathname + url.search;
    }),
  );
  const fetched = countsOf(requests.map((request) => request.path).filter((path) => path.split("?")[0].endsWith(".js")));
  assert.ok(fetched.size > 40, `the page's modules are seen (${fetched.size})`);
  assert.deepEqual([...fetched.keys()].filter((path) => !preloaded.includes(path)).sort(), [], "modules fetched without a preload");
  assert.deepEqual(preloaded.filter((path) => !fetched.has(path)).sort(), [], "preloads of no module the page runs");
  assert.deepEqual([...fetched].filter(([, count]) => count > 1), [], "modules fetched twice");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the font is asked for before the first module, and fetched once", async () => {
  const { page, context, requests, errors } = await openPage(harness);
  const starts = await page.evaluate(() =>
    performance.getEntriesByType("resource").map((entry) => ({ path: new URL(entry.name).pathname, start: entry.startTime })),
  );
  const fontStart = starts.find((entry) => entry.path === FONT_PATH)?.start;
  const firstModuleStart = Math.min(...starts.filter((entry) => entry.path.endsWith(".js")).map((entry) => entry.start));
  assert.ok(fontStart !== undefined, "the font is loaded");
  assert.ok(fontStart <= firstModuleStart, `the font started at ${fontStart} ms, the first module at ${firstModuleStart} ms`);
  assert.equal(requests.filter((request) => request.path === FONT_PATH).length, 1, "font requests");
  assert.deepEqual(errors, []);
  await context.close();
});

// A loopback address that answers the page only through a route.
const UNSERVED_URL = "http://127.0.0.1:65000/first-case";

// What the page shows a case of its own state and of what came before it.
function pageState(page) {
  return page.evaluate(async (url) => ({
    firstCase: window.__firstCase ?? null,
    size: [innerWidth, innerHeight],
    reducedMotion: matchMedia("(prefers-reduced-motion: reduce)").matches,
    hovered: document.querySelectorAll(":hover").length,
    routed: await fetch(url).then((answer) => answer.text(), () => "not answered"),
  }), UNSERVED_URL);
}

// A page handed back by a case is opened again for the next one, which must
// see what a new page shows it: the earlier case's document, init scripts,
// routes, listeners, media and held button all gone, and every resource
// asked for through its own route again.
test("a page handed back opens for the next case as a new page would", async () => {
  const fresh = await openPage(harness, { fresh: true });
  const resources = (requests) => requests.map((request) => request.path).filter((path) => path !== RELOAD_PATH).sort();
  const freshState = await pageState(fresh.page);
  await fresh.context.close();

  const first = await openPage(harness, { width: 540, height: 194, initScript: () => { window.__firstCase = true; } });
  await first.page.route(`${UNSERVED_URL}*`, (route) => route.fulfill({ body: "the first case's route", headers: { "Access-Control-Allow-Origin": "*" } }));
  assert.equal((await pageState(first.page)).routed, "the first case's route");
  await first.page.emulateMedia({ reducedMotion: "reduce" });
  // Its document keeps asking while it is handed back: every 50 ms, as each
  // request goes through the route and a busy machine falls behind a faster poll.
  await first.page.evaluate(() => setInterval(() => fetch("/first-case-poll").catch(() => {}), 50));
  await first.page.mouse.move(20, 20);
  await first.page.mouse.down();
  await first.context.close();
  const firstErrors = [...first.errors];

  const second = await openPage(harness);
  assert.equal(second.page, first.page, "the page handed back is opened again");
  assert.deepEqual(resources(second.requests), resources(fresh.requests), "every resource through the route, as on a new page");
  assert.deepEqual(await pageState(second.page), freshState);
  await second.page.evaluate(() => {
    window.__buttons = [];
    addEventListener("pointermove", (event) => window.__buttons.push(event.buttons));
  });
  await second.page.mouse.move(40, 40);
  assert.deepEqual(await second.page.evaluate(() => window.__buttons), [0], "no button held from the case before");
  const thrown = second.page.waitForEvent("pageerror");
  await second.page.evaluate(() => setTimeout(() => {
    throw new Error("the second case's error");
  }));
  await thrown;
  assert.ok(second.errors.some((error) => error.includes("the second case's error")), "the second case hears its own page");
  assert.deepEqual(first.errors, firstErrors, "the first case's listeners hear nothing of the second");
  await second.context.close();
});

// A clock cannot be taken off a context: a case on one, opened so or
// starting it itself, leaves nothing of it to the cases after it.
test("a case on the fake clock leaves its clock to no later case", async () => {
  const keepsRealTime = async (page) => {
    const pageNow = await page.evaluate(() => Date.now());
    assert.ok(Math.abs(pageNow - Date.now()) < 60000, `the page keeps real time (${new Date(pageNow).toISOString()})`);
  };
  const plain = await openPage(harness);
  await plain.context.close();
  const timed = await openPage(harness, { clock: "paused" });
  await timed.context.close();
  const next = await openPage(harness);
  assert.equal(next.page, plain.page, "the page handed back before the clock's case is opened again");
  await keepsRealTime(next.page);
  await next.page.clock.install({ time: new Date("2026-01-01T12:00:00Z") });
  await next.page.clock.pauseAt(new Date("2026-01-01T12:00:01Z"));
  await next.context.close();
  const later = await openPage(harness);
  await keepsRealTime(later.page);
  await later.context.close();
});

// Runs one-opening.mjs as a file of its own, with extra environment; answers
// how it ended.
async function runOneOpeningFile(extraEnvironment) {
  const file = fileURLToPath(new URL("./harness/one-opening.mjs", import.meta.url));
  const { NODE_TEST_CONTEXT, ...env } = process.env;
  const child = spawn(process.execPath, ["--test", file], { env: { ...env, ...extraEnvironment }, stdio: "ignore" });
  // Far beyond a failed start; a file still running then is one that would sit until ctest's limit.
  const limit = setTimeout(() => child.kill("SIGKILL"), 120000);
  const [code, signal] = await once(child, "exit");
  clearTimeout(limit);
  return { code, signal };
}

test("a page file whose browser does not start fails and ends", async () => {
  assert.deepEqual(await runOneOpeningFile({ CHROMIUM: "/bin/false" }), { code: 1, signal: null });
});

// A variable added while other threads run can move the environment under a
// thread reading it, which crashes in getenv: the browser then dies as it
// starts, now and then, on a busy machine.
test("the browser adds nothing to its environment once it runs threads", async () => {
  const folder = mkdtempSync(join(tmpdir(), "setenv-probe-"));
  try {
    const log = join(folder, "setenv.log");
    assert.deepEqual(await runOneOpeningFile({ BROWSER_PRELOAD: process.env.SETENV_PROBE, SETENV_PROBE_LOG: log }), { code: 0, signal: null });
    const calls = readFileSync(log, "utf8").trim().split("\n").map((line) => {
      const [name, how, threads] = line.split(" ");
      return { name, how, threads: Number(threads) };
    });
    assert.ok(calls.some((call) => call.name === "VK_ICD_FILENAMES" && call.threads > 1), `the GPU thread's own call is seen: ${JSON.stringify(calls)}`);
    assert.deepEqual(calls.filter((call) => call.how === "added" && call.threads !== 1), [], "variables added beside other threads");
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
