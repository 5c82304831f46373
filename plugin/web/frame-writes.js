// Writes of what is drawn that arrive between the frames of a running
// animation (a level answer, say) wait for that animation's next frame and
// are made in it, in the order they came, rather than drawn in a frame of
// their own; with no animation running they are made at once.
const waiting = [];
let running = 0;

export function writeInAnimationFrame(write) {
  if (running === 0) write();
  else waiting.push(write);
}

// An animation's frame begins: what waited is written in it.
export function animationFrameBegins() {
  while (waiting.length > 0) waiting.shift()();
}

export function animationStarts() {
  running += 1;
}

// What still waits is written at once: no frame of that animation will come.
export function animationStops() {
  running = Math.max(0, running - 1);
  if (running === 0) animationFrameBegins();
}
