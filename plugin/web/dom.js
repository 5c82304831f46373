// Builds elements from tag, attributes and children. Text always goes in as
// text nodes, never parsed as markup.
const SVG_NS = "http://www.w3.org/2000/svg";

function build(element, attributes, children) {
  for (const [name, value] of Object.entries(attributes)) {
    if (value === false || value === null || value === undefined) continue;
    if (name === "text") element.textContent = value;
    else element.setAttribute(name, value === true ? "" : String(value));
  }
  for (const child of children) element.append(child);
  return element;
}

export function htmlElement(tag, attributes = {}, ...children) {
  return build(document.createElement(tag), attributes, children);
}

export function svg(tag, attributes = {}, ...children) {
  return build(document.createElementNS(SVG_NS, tag), attributes, children);
}

// Writes that leave an unchanged value alone: a steady reading redrawn by a
// poll then costs no style or layout work.
export function writeText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

export function writeAttribute(element, name, value) {
  if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}

// For reflected properties (title, hidden, disabled, value): setting one to
// what it already holds still rewrites the attribute.
export function writeProperty(element, name, value) {
  if (element[name] !== value) element[name] = value;
}

// The last value written per element and property (engines serialise numbers
// their own way, so the style itself is not compared).
const writtenStyles = new WeakMap();

export function writeStyle(element, property, value) {
  const written = writtenStyles.get(element) ?? new Map();
  if (written.get(property) === value) return;
  written.set(property, value);
  writtenStyles.set(element, written);
  element.style[property] = value;
}
