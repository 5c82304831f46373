// Soft masks baked once: a white shape whose alpha is blurred on a canvas, so
// the glows that use them never run a live blur under moving colour.

// Three passes of a horizontal and a vertical box blur over one channel;
// samples beyond the edge count as 0.
export function boxBlur(channel, width, height, radius, passes = 3) {
  const span = 2 * radius + 1;
  const line = new Float32Array(Math.max(width, height));
  const blurLine = (get, set, length) => {
    for (let i = 0; i < length; ++i) line[i] = get(i);
    let sum = 0;
    for (let i = 0; i <= Math.min(radius, length - 1); ++i) sum += line[i];
    for (let i = 0; i < length; ++i) {
      set(i, sum / span);
      if (i + radius + 1 < length) sum += line[i + radius + 1];
      if (i - radius >= 0) sum -= line[i - radius];
    }
  };
  for (let pass = 0; pass < passes; ++pass) {
    for (let y = 0; y < height; ++y) blurLine((x) => channel[y * width + x], (x, v) => (channel[y * width + x] = v), width);
    for (let x = 0; x < width; ++x) blurLine((y) => channel[y * width + x], (y, v) => (channel[y * width + x] = v), height);
  }
}

// paint(context) draws the shape in white; the result is a data URL of the
// same size with the shape's alpha blurred by `radius` canvas pixels.
export function bakeMask(width, height, paint, radius) {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  context.fillStyle = "#fff";
  context.strokeStyle = "#fff";
  paint(context);
  const image = context.getImageData(0, 0, width, height);
  const alpha = new Float32Array(width * height);
  for (let i = 0; i < alpha.length; ++i) alpha[i] = image.data[i * 4 + 3];
  boxBlur(alpha, width, height, radius);
  for (let i = 0; i < alpha.length; ++i) image.data.set([255, 255, 255, Math.round(alpha[i])], i * 4);
  context.putImageData(image, 0, 0);
  return canvas.toDataURL();
}

export function applyMask(element, url) {
  const image = `url("${url}")`;
  for (const property of ["maskImage", "webkitMaskImage"]) element.style[property] = image;
  for (const property of ["maskSize", "webkitMaskSize"]) element.style[property] = "100% 100%";
}
