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
import { openPage, useHarness } from "./harness/page-harness.mjs";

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
