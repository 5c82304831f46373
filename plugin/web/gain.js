// The gain controls: which side they trim, the slider, the numeric field and
// the reset, all through the two gain relays.
import { callNative, gainStateA, gainStateB } from "./bridge.js";
import { writeAttribute, writeProperty, writeStyle } from "./dom.js";
import { hookList } from "./page-state.js";
import { stageScale, toDesignX, toDesignY, designRect } from "./stage.js";

const GAIN_FINE_FACTOR = 0.18;
const GAIN_DOUBLE_CLICK_MS = 320;
const GAIN_THUMB_W = 7;
const SLIDER_SPAN_DB = 48;

const inline = document.querySelector(".gain-inline");
const heading = document.getElementById("gain-inline-heading");
const targetSwitch = document.getElementById("gain-target");
const slider = document.getElementById("gain-slider");
const field = document.getElementById("gain-field-input");
const shell = document.getElementById("gain-field-shell");
const fill = document.getElementById("gain-field-fill");
const resetButton = document.getElementById("gain-reset-btn");
const autoButton = document.getElementById("gain-auto-btn");

export const gainSide = { target: "a", available: false, chosen: "a", slideRunning: false };

// Every gain gesture, key or field action (an auto-match run cancels on it).
export const onGainAction = hookList();

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

export function gainRelay(side = gainSide.target) {
  return side === "b" ? gainStateB : gainStateA;
}

export function gainRange(relay = gainRelay()) {
  const { start, end } = relay.properties;
  if (typeof start === "number" && typeof end === "number" && end - start > 2) return { start, end };
  return { start: -60, end: 60 };
}

export function gainDb(relay = gainRelay()) {
  const value = Number(relay.getScaledValue());
  return Number.isFinite(value) ? value : 0;
}

export function formatDb(db) {
  const rounded = Math.round(db * 10) / 10;
  const value = rounded === 0 ? 0 : rounded;
  return `${value > 0 ? "+" : ""}${value.toFixed(1)} dB`;
}

// Sets a side's gain in dB inside an open gesture.
export function setGainDb(db, relay = gainRelay()) {
  const { start, end } = gainRange(relay);
  relay.setNormalisedValue((clamp(db, start, end) - start) / (end - start));
}

// One whole gesture: started, one value, ended.
export function applyGainDb(db, relay = gainRelay()) {
  relay.sliderDragStarted();
  setGainDb(db, relay);
  relay.sliderDragEnded();
  updateGainUI();
}

function sliderPositionFor(db) {
  return clamp((db + 24) / SLIDER_SPAN_DB, 0, 1);
}

export function updateGainUI(overrideDb) {
  const db = overrideDb ?? gainDb();
  const position = sliderPositionFor(db);
  writeProperty(slider, "value", String(position));
  const width = slider.getBoundingClientRect().width || 1;
  const centreOf = (p) => ((GAIN_THUMB_W / 2 + p * (width - GAIN_THUMB_W)) / width) * 100;
  const zero = centreOf(0.5);
  const thumb = centreOf(position);
  const [from, to] = [Math.min(zero, thumb), Math.max(zero, thumb)];
  writeStyle(slider, "background", `linear-gradient(to right, #2a2e36 ${from}%, #fff ${from}%, #fff ${to}%, #2a2e36 ${to}%)`);

  const text = formatDb(db);
  if (document.activeElement !== field) writeProperty(field, "value", text);
  writeAttribute(field, "aria-valuenow", db.toFixed(2));
  writeAttribute(field, "aria-valuetext", text);
  shell.classList.toggle("gain-active", Math.abs(db) >= 0.005);
  const fraction = clamp(db / 12, -1, 1);
  writeStyle(fill, "left", `${50 + Math.min(0, fraction) * 50}%`);
  writeStyle(fill, "width", `${Math.abs(fraction) * 50}%`);
  writeStyle(fill, "background", `linear-gradient(${fraction < 0 ? "to left" : "to right"}, rgba(255,255,255,.03), rgba(255,255,255,.09))`);
}

function setTarget(side) {
  gainSide.target = side === "b" && gainSide.available ? "b" : "a";
  const b = gainSide.target === "b";
  const sideName = b ? "B" : "A";
  writeAttribute(targetSwitch, "data-side", gainSide.target);
  for (const button of targetSwitch.querySelectorAll("button"))
    writeAttribute(button, "aria-pressed", String(button.dataset.gainTarget === gainSide.target));
  inline.classList.toggle("adjusting-b", b);
  slider.classList.toggle("gain-target-a", gainSide.available && !b);
  slider.classList.toggle("gain-target-b", gainSide.available && b);
  writeAttribute(field, "aria-label", `${sideName} gain in decibels`);
  writeProperty(autoButton, "title", b ? "Automatically match the reference to your mix's loudness" : "Automatically match A to the reference loudness");
  const resetTitle = gainSide.available ? `Reset ${sideName} gain to 0 dB` : "Reset gain to 0 dB";
  writeProperty(resetButton, "title", resetTitle);
  writeAttribute(resetButton, "aria-label", resetTitle);
  updateGainUI();
}

export function setGainTarget(side) {
  if (side !== gainSide.target) onGainAction();
  setTarget(side);
}

// Pass-through on: B comes through the plug-in and can be trimmed.
export function setGainTargetAvailable(available) {
  gainSide.available = Boolean(available);
  heading.classList.toggle("has-gain-target", gainSide.available);
  writeProperty(targetSwitch, "hidden", !gainSide.available);
  setGainTarget(gainSide.available ? gainSide.chosen : "a");
}

function installTargetSwitch() {
  targetSwitch.hidden = true;
  targetSwitch.addEventListener("click", () => {
    const next = gainSide.target === "b" ? "a" : "b";
    gainSide.chosen = next;
    setGainTarget(next);
    callNative("setGainTarget", next);
  });
  callNative("getGainTarget").then((answer) => {
    gainSide.chosen = answer === "b" ? "b" : "a";
    if (gainSide.available) setGainTarget(gainSide.chosen);
  });
}

function installSlider() {
  let lastPressAt = -Infinity;
  let drag = null;
  slider.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    onGainAction();
    const now = performance.now();
    if (now - lastPressAt < GAIN_DOUBLE_CLICK_MS) {
      lastPressAt = -Infinity;
      applyGainDb(0);
      return;
    }
    lastPressAt = now;
    const relay = gainRelay();
    const { start, end } = gainRange(relay);
    const rect = designRect(slider);
    const travel = rect.width - GAIN_THUMB_W;
    relay.sliderDragStarted();
    let normalised = (gainDb(relay) - start) / (end - start);
    const thumbX = rect.left + GAIN_THUMB_W / 2 + sliderPositionFor(gainDb(relay)) * travel;
    const pointerX = toDesignX(event.clientX);
    if (!event.shiftKey && Math.abs(pointerX - thumbX) > GAIN_THUMB_W) {
      const position = clamp((pointerX - rect.left - GAIN_THUMB_W / 2) / travel, 0, 1);
      normalised = (-24 + position * SLIDER_SPAN_DB - start) / (end - start);
      setGainDb(start + normalised * (end - start), relay);
      updateGainUI(start + normalised * (end - start));
    }
    drag = { relay, start, end, travel, lastX: event.clientX, normalised, pointerId: event.pointerId };
    slider.setPointerCapture(event.pointerId);
  });
  slider.addEventListener("pointermove", (event) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    const factor = event.shiftKey ? GAIN_FINE_FACTOR : 1;
    const dx = (event.clientX - drag.lastX) / stageScale;
    drag.lastX = event.clientX;
    drag.normalised = clamp(drag.normalised + (dx / drag.travel) * factor * (SLIDER_SPAN_DB / (drag.end - drag.start)), 0, 1);
    const db = drag.start + drag.normalised * (drag.end - drag.start);
    setGainDb(db, drag.relay);
    updateGainUI(db);
  });
  const endDrag = (event) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    drag.relay.sliderDragEnded();
    drag = null;
    updateGainUI();
  };
  slider.addEventListener("pointerup", endDrag);
  slider.addEventListener("pointercancel", endDrag);
  slider.addEventListener("lostpointercapture", endDrag);
  slider.addEventListener("keydown", (event) => {
    const step = event.shiftKey ? 0.01 : 0.1;
    const sign = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1 }[event.key];
    if (!sign) return;
    event.preventDefault();
    onGainAction();
    applyGainDb(gainDb() + sign * step);
  });
  slider.addEventListener("input", () => {
    if (drag) return;
    applyGainDb(-24 + Number(slider.value) * SLIDER_SPAN_DB);
  });
}

// "+3.5 dB", "3.5db", "-2", ".5" and "−1" (true minus) are read; anything else is not.
export function parseGainText(text) {
  const plain = text.trim().replace(/db$/i, "").trim().replace(/^\u2212/, "-");
  if (!/^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(plain)) return null;
  return Number(plain);
}

function installField() {
  let abandon = false;
  field.addEventListener("focus", () => {
    abandon = false;
    field.value = (Math.round(gainDb() * 10) / 10 || 0).toFixed(1);
  });
  field.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      field.blur();
    } else if (event.key === "Escape") {
      event.preventDefault();
      abandon = true;
      field.blur();
    } else if (event.key === "ArrowUp" || event.key === "ArrowDown") {
      event.preventDefault();
      onGainAction();
      const step = (event.shiftKey ? 0.1 : 1) * (event.key === "ArrowUp" ? 1 : -1);
      applyGainDb(gainDb() + step);
      field.value = (Math.round(gainDb() * 10) / 10 || 0).toFixed(1);
    }
  });
  field.addEventListener("blur", () => {
    const value = abandon ? null : parseGainText(field.value);
    abandon = false;
    if (value !== null) {
      onGainAction();
      const { start, end } = gainRange();
      applyGainDb(clamp(value, start, end));
    }
    field.value = formatDb(gainDb());
  });

  // A press drags the value vertically; a press without a drag starts typing.
  let press = null;
  field.addEventListener("pointerdown", (event) => {
    if (document.activeElement === field || event.button !== 0) return;
    event.preventDefault();
    press = { y: toDesignY(event.clientY), startDb: gainDb(), dragging: false, pointerId: event.pointerId, relay: gainRelay() };
    field.setPointerCapture(event.pointerId);
  });
  field.addEventListener("pointermove", (event) => {
    if (!press || event.pointerId !== press.pointerId) return;
    const rise = press.y - toDesignY(event.clientY);
    if (!press.dragging) {
      if (Math.abs(rise) < 3) return;
      press.dragging = true;
      onGainAction();
      shell.classList.add("dragging");
      press.relay.sliderDragStarted();
    }
    const db = press.startDb + rise * (event.shiftKey ? 0.02 : 0.2);
    const { start, end } = gainRange(press.relay);
    setGainDb(db, press.relay);
    updateGainUI(clamp(db, start, end));
  });
  const endPress = (event) => {
    if (!press || event.pointerId !== press.pointerId) return;
    const { dragging, relay } = press;
    press = null;
    if (dragging) {
      relay.sliderDragEnded();
      shell.classList.remove("dragging");
      updateGainUI();
    } else if (event.type === "pointerup") {
      onGainAction();
      field.focus();
      field.select();
    }
  };
  field.addEventListener("pointerup", endPress);
  field.addEventListener("pointercancel", endPress);
}

function installHostName() {
  callNative("getHostName").then((name) => {
    const dawName = document.getElementById("daw-name");
    dawName.textContent = typeof name === "string" && name !== "" && name !== "Unknown" ? name : "";
  });
}

// The host name takes the free room of the heading line between the gain field
// and the Auto-Match chip. That room narrows while the preview column opens, the
// side switch shows or the chip's word grows; with too little left the name
// steps aside rather than run under the chip.
const HOST_NAME_GAP = 6;
const HOST_NAME_MIN_W = 24;

function placeHostName() {
  const section = document.getElementById("gain-section");
  if (!section.offsetParent) return;
  const origin = designRect(section.offsetParent).left;
  const left = designRect(shell).right + HOST_NAME_GAP;
  const room = designRect(autoButton).left - HOST_NAME_GAP - left;
  section.style.left = `${left - origin}px`;
  section.style.width = `${Math.max(0, room)}px`;
  section.classList.toggle("no-room", room < HOST_NAME_MIN_W);
}

function installHostNamePlacement() {
  const observer = new ResizeObserver(placeHostName);
  for (const part of [document.getElementById("gain-inline-track"), heading.querySelector(".gain-inline-label"), targetSwitch, shell, autoButton]) {
    observer.observe(part);
  }
  window.addEventListener("resize", placeHostName);
  document.fonts.ready.then(placeHostName);
}

// The "Gain match" label gives way to the preview column; its natural width is
// kept for the style sheet, measured only while the label shows in full.
function measureGainLabel() {
  const row = document.querySelector(".gain-inline");
  const label = row.querySelector(".gain-inline-label");
  if (row.classList.contains("preview-expanded") || label.offsetParent === null) return;
  const width = label.scrollWidth;
  if (width > 0) row.style.setProperty("--gain-label-w", `${width}px`);
}

export function installGainControls() {
  installHostName();
  installHostNamePlacement();
  document.fonts.ready.then(measureGainLabel);
  window.addEventListener("resize", measureGainLabel);
  installTargetSwitch();
  installSlider();
  installField();
  resetButton.addEventListener("click", () => {
    onGainAction();
    applyGainDb(0);
  });
  for (const relay of [gainStateA, gainStateB]) {
    relay.valueChangedEvent.addListener(() => {
      if (!gainSide.slideRunning) updateGainUI();
    });
    relay.propertiesChangedEvent.addListener(() => updateGainUI());
  }
  window.addEventListener("resize", () => updateGainUI());
  setTarget("a");
}
