// Text too long for its box: the now-playing lines scroll on their own, a
// search result slides while its row is hovered.
import { reducedMotion } from "./page-state.js";

const MARQUEE_PX_PER_S = 26;
const MARQUEE_REST_S = 2.4;
// A search result slides only while hovered, far enough to clear the edge fade.
const RESULT_SLIDE_CLEARANCE_PX = 16;
const RESULT_SLIDE_PX_PER_S = 34;
const RESULT_SLIDE_MIN_TRAVEL_MS = 1400;
const RESULT_SLIDE_HOLD_MS = 900;
const RESULT_SLIDE_EASING = "cubic-bezier(.35, 0, .65, 1)";
const RESULT_RETURN_MS = 450;
const RESULT_RETURN_EASING = "cubic-bezier(.22, .7, .25, 1)";

function isResultText(span) {
  return span.parentElement?.classList.contains("search-result-text") ?? false;
}

// The text's overflow in its box, with the edge fade shown only when it is clipped.
function measureOverflow(span) {
  const box = span.parentElement;
  const overflow = span.scrollWidth - box.clientWidth;
  const clipped = box.clientWidth > 0 && overflow > 1;
  box.classList.toggle("overflowing", clipped);
  return clipped ? overflow : 0;
}

// Per result text: whether its row is hovered, the running slide and the return.
const resultSlides = new WeakMap();

function resultSlideOf(span) {
  if (!resultSlides.has(span)) resultSlides.set(span, { hovered: false, slide: null, back: null });
  return resultSlides.get(span);
}

// One cycle: rest, slide out, rest, slide back, rest; repeated while hovered.
function resultSlideFrames(distance, travel) {
  const hold = RESULT_SLIDE_HOLD_MS;
  const cycle = 2 * travel + 3 * hold;
  const at = (ms) => ms / cycle;
  const out = `translateX(${-distance}px)`;
  return {
    cycle,
    frames: [
      { offset: 0, transform: "translateX(0px)" },
      { offset: at(hold), transform: "translateX(0px)", easing: RESULT_SLIDE_EASING },
      { offset: at(hold + travel), transform: out },
      { offset: at(2 * hold + travel), transform: out, easing: RESULT_SLIDE_EASING },
      { offset: at(2 * hold + 2 * travel), transform: "translateX(0px)" },
      { offset: 1, transform: "translateX(0px)" },
    ],
  };
}

function startResultSlide(span) {
  const state = resultSlideOf(span);
  state.hovered = true;
  if (state.back) return;
  state.slide?.cancel();
  state.slide = null;
  const overflow = measureOverflow(span);
  if (overflow === 0 || reducedMotion()) return;
  const distance = overflow + RESULT_SLIDE_CLEARANCE_PX;
  const travel = Math.max(RESULT_SLIDE_MIN_TRAVEL_MS, (distance / RESULT_SLIDE_PX_PER_S) * 1000);
  const { cycle, frames } = resultSlideFrames(distance, travel);
  state.slide = span.animate(frames, { duration: cycle, iterations: Infinity });
}

// The slide stops where it is and the text eases home; a row hovered again
// by then slides anew.
function stopResultSlide(span) {
  const state = resultSlideOf(span);
  state.hovered = false;
  if (!state.slide) return;
  const from = getComputedStyle(span).transform;
  state.slide.cancel();
  state.slide = null;
  if (reducedMotion() || from === "none") return;
  const back = span.animate([{ transform: from }, { transform: "translateX(0px)" }], { duration: RESULT_RETURN_MS, easing: RESULT_RETURN_EASING });
  state.back = back;
  back.finished.then(() => {
    state.back = null;
    if (state.hovered && span.isConnected) startResultSlide(span);
  }, () => {
    state.back = null;
  });
}

export function updateMarquee(span) {
  if (isResultText(span)) {
    startResultSlide(span);
    return;
  }
  const box = span.parentElement;
  const overflow = measureOverflow(span);
  if (overflow === 0) {
    stopMarquee(span);
    return;
  }
  const duration = `${(overflow / MARQUEE_PX_PER_S + MARQUEE_REST_S).toFixed(2)}s`;
  span.style.setProperty("--marquee-shift", `${-overflow}px`);
  span.style.setProperty("--marquee-duration", duration);
  box.style.setProperty("--edge-fade-duration", duration);
  span.classList.add("scrolling");
}

export function stopMarquee(span) {
  if (isResultText(span)) stopResultSlide(span);
  else span.classList.remove("scrolling");
}

// A new text starts its marquee afresh.
export function writeLine(span, text) {
  if (span.textContent === text) return;
  span.textContent = text;
  stopMarquee(span);
  updateMarquee(span);
}
