#!/usr/bin/python3
"""Writes glyph-outlines.js: SVG outline paths of the page font for the A/B
letters, drawn as outlines of the font at their size and weight.

usage: glyph-outlines.py <font.ttf> <output.js>
"""
import json
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont
from fontTools.varLib.instancer import instantiateVariableFont

# name: (text, weight, size in px); the advance's middle sits at x 0.
OUTLINES = {
    "a": ("A", 700, 39),
    "b": ("B", 700, 39),
}


def number(value):
    text = f"{value:.2f}".rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def outline(font_path, text, weight, size):
    font = instantiateVariableFont(TTFont(font_path), {"wght": weight})
    glyphs = font.getGlyphSet()
    cmap = font.getBestCmap()
    scale = size / font["head"].unitsPerEm
    names = [cmap[ord(ch)] for ch in text]
    advance = sum(glyphs[name].width for name in names)
    pen_x = -advance / 2
    path = SVGPathPen(glyphs, ntos=number)
    bounds = BoundsPen(glyphs)
    for name in names:
        # Font units up, SVG units down; the baseline is y 0.
        transform = (scale, 0, 0, -scale, pen_x * scale, 0)
        glyphs[name].draw(TransformPen(path, transform))
        glyphs[name].draw(TransformPen(bounds, transform))
        pen_x += glyphs[name].width
    left, top, right, bottom = bounds.bounds
    return {
        "d": path.getCommands(),
        "advance": round(advance * scale, 2),
        "bounds": [round(left, 2), round(top, 2), round(right, 2), round(bottom, 2)],
    }


def main():
    font_path, output = sys.argv[1], sys.argv[2]
    data = {name: outline(font_path, *spec) for name, spec in OUTLINES.items()}
    with open(output, "w", encoding="utf-8") as out:
        out.write("// Made at build time from the page font by glyph-outlines.py; the baseline is y 0.\n")
        out.write(f"export const GLYPH_OUTLINES = {json.dumps(data, indent=2)};\n")


if __name__ == "__main__":
    main()
