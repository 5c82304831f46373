// The page's script modules import one another in one direction only: a
// circle would tie their start-up order to whichever module loads first.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const pageDir = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "..", "plugin", "web");

function importGraph() {
  const graph = new Map();
  for (const file of readdirSync(pageDir).filter((name) => name.endsWith(".js"))) {
    const source = readFileSync(join(pageDir, file), "utf8");
    const imports = [...source.matchAll(/^\s*(?:import|export)\b[^;]*?\bfrom\s+"\.\/([\w.-]+\.js)"/gms)].map((match) => match[1]);
    graph.set(file, imports);
  }
  return graph;
}

// Answers one circle as a list of files (the first one repeated at the end), or null.
function findCircle(graph) {
  const state = new Map();
  const path = [];
  const visit = (file) => {
    state.set(file, "open");
    path.push(file);
    for (const next of graph.get(file) ?? []) {
      if (state.get(next) === "open") return [...path.slice(path.indexOf(next)), next];
      if (!state.has(next)) {
        const circle = visit(next);
        if (circle) return circle;
      }
    }
    path.pop();
    state.set(file, "done");
    return null;
  };
  for (const file of graph.keys()) {
    if (state.has(file)) continue;
    const circle = visit(file);
    if (circle) return circle;
  }
  return null;
}

test("the page's modules import one another without a circle", () => {
  const graph = importGraph();
  assert.ok(graph.size > 20, `the page's modules are read (${graph.size})`);
  assert.ok(graph.get("main.js").includes("search.js"), "imports are read");
  assert.equal(findCircle(graph)?.join(" -> ") ?? null, null);
});
