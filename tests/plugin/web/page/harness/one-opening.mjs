// A page file with a single opening, for tests of the harness itself.
import { test } from "node:test";
import { openPage, useHarness } from "./page-harness.mjs";

const harness = useHarness();

test("one opening", async () => {
  const { context } = await openPage(harness);
  await context.close();
});
