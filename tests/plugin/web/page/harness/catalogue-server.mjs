// A loopback stand-in for the product's catalogue search API. Each request is
// recorded with its raw query; the test's script decides the answer, which
// can be held until released. Every answer allows any origin, as the page
// asks from its own origin.
import { createServer } from "node:http";
import { after, before } from "node:test";
import { openPage } from "./page-harness.mjs";

export async function startCatalogueServer(script = () => ({ body: { results: [] } })) {
  const requests = [];
  const held = [];
  const sockets = new Set();
  const server = createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    const entry = { path: url.pathname, rawQuery: url.search, service: url.searchParams.get("service"), q: url.searchParams.get("q") };
    requests.push(entry);
    const answer = catalogue.script(entry) || {};
    const send = (reply = answer) => {
      if (response.writableEnded) return;
      const text = reply.raw ?? JSON.stringify(reply.body);
      response.writeHead(reply.status || 200, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" });
      response.end(text);
    };
    if (answer.hang) return;
    if (answer.hold) held.push({ entry, send });
    else send();
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const catalogue = {
    base: `http://127.0.0.1:${server.address().port}`,
    requests,
    script,
    // Answers the oldest held request whose query is q (or any), with reply or its scripted answer.
    release(q, reply) {
      const index = held.findIndex((h) => q === undefined || h.entry.q === q);
      if (index < 0) return false;
      const [h] = held.splice(index, 1);
      h.send(reply);
      return true;
    },
    async stop() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
  return catalogue;
}

// One stand-in for a test file, started before its tests and stopped after
// them; open() opens the page pointed at it with a fresh script.
export function useCatalogueServer(harness) {
  const running = {};
  before(async () => {
    running.catalogue = await startCatalogueServer();
  });
  after(() => running.catalogue.stop());
  return {
    get catalogue() {
      return running.catalogue;
    },
    async open(options = {}) {
      const { catalogue } = running;
      catalogue.requests.length = 0;
      catalogue.script = options.script || (() => ({ body: { results: [] } }));
      const opened = await openPage(harness, options);
      await useCatalogue(opened.page, catalogue);
      return opened;
    },
  };
}

// A small square image of one colour, as a data address the page may show.
export const cover = (colour) =>
  `data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4" fill="${colour}"/></svg>`)}`;

// Points the page's catalogue search at the stand-in.
export function useCatalogue(page, catalogue) {
  return page.evaluate(async (base) => {
    (await import("http://duoflect.page/catalogue.js")).catalogueApi.base = base;
  }, catalogue.base);
}

// As long as Playwright's own waits: on a busy machine a request that the page
// sends at once can take the browser's processes many seconds to deliver.
export async function until(predicate, what = "condition", timeoutMs = 30000) {
  const start = Date.now();
  while (!(await predicate())) {
    if (Date.now() - start > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
