// Gives an open page a new window size and waits until the stage is fitted to
// it, as it is when a page opens at that size.
export async function resizeWindow(page, width, height) {
  await page.setViewportSize({ width, height });
  await page.waitForFunction(([w, h]) => {
    const zoom = Number(document.getElementById("stage").style.zoom || 1);
    return innerWidth === w && innerHeight === h && Math.abs(zoom - Math.min(w / 540, h / 194)) < 0.005;
  }, [width, height]);
}
