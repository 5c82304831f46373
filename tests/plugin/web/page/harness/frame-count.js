// Counts, from when it runs, the animation frames and the separate tasks
// outside them that change the level bars, their readouts or the EQ bars: in
// an engine that draws a frame for each change, every such task is a frame of
// its own beside the animation's. A mutation observer hears a task's changes
// at the end of that task (of that frame callback). Run as an init script in
// Chromium and evaluated in the real editor's WebKit; its value says it runs.
(() => {
  window.__frames = new Set();
  window.__meterWrites = { inFrames: 0, outside: 0, outsideTasks: 0 };
  let inFrame = false;
  const ask = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => ask((time) => {
    window.__frames.add(time);
    inFrame = true;
    try { callback(time); } finally { queueMicrotask(() => { inFrame = false; }); }
  });
  const isMeter = (node) => {
    const element = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
    return Boolean(element?.closest("#lufs-meter-fill-a, #lufs-meter-fill-b, #lufs-value-a-text, #lufs-value-b-text, .ab-eq i"));
  };
  const observer = new MutationObserver((records) => {
    const count = records.filter((record) => isMeter(record.target)).length;
    if (count === 0) return;
    if (inFrame) window.__meterWrites.inFrames += count;
    else {
      window.__meterWrites.outside += count;
      window.__meterWrites.outsideTasks += 1;
    }
  });
  observer.observe(document, { subtree: true, attributes: true, attributeFilter: ["style"], characterData: true, childList: true });
  return "counting";
})();
