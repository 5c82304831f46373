// The page's only link to the plug-in: JUCE's native functions and the three
// parameter relays, bound once at load.
import { getNativeFunction, getSliderState, getToggleState } from "./juce/index.js";

const announced = window.__JUCE__?.initialisationData?.__juce__functions;
export const backendFunctions = Array.isArray(announced) ? [...announced] : [];

const natives = new Map(backendFunctions.map((name) => [name, getNativeFunction(name)]));

export function hasNative(name) {
  return natives.has(name);
}

// Calls a native; a name the plug-in did not announce answers null at once,
// so no caller waits for an answer that can never come.
export function callNative(name, ...args) {
  const fn = natives.get(name);
  return fn ? fn(...args) : Promise.resolve(null);
}

export const abState = getToggleState("streamActiveToggle");
export const gainStateA = getSliderState("gainSlider");
export const gainStateB = getSliderState("gainBSlider");
