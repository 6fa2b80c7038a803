#!/usr/bin/env python3
"""Draws the program's icon at every size the desktop asks for, as pelsaran-<size>.png, and as
the scalable pelsaran.svg.

A white envelope on a blue tile with a red "empty" badge: mail that is taken away. The shapes
are described once, in a 1 x 1 square; each size is rendered from them with 4 x 4 samples per
pixel, so that no size is a blurred copy of another, and the same shapes are written as SVG.
Only the standard library is used.

    python3 res/icons/make-icons.py      (writes the files beside this script)
"""

import math
import os
import struct
import zlib
from xml.etree import ElementTree

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SAMPLES = 4


# Each shape is a test of whether a point lies inside, with the same shape as an SVG element;
# each paint is a colour at a point, with the same paint as an SVG fill.
class Shape:
    def __init__(self, inside, element):
        self.inside = inside
        self.element = element  # (tag, attributes) in the 1 x 1 square


class Paint:
    def __init__(self, at, fill):
        self.at = at
        self.fill = fill  # (fill attribute value, definition element or None)


def number(value):
    return ("%.4f" % value).rstrip("0").rstrip(".")


def rgb_text(rgb):
    return "#%02x%02x%02x" % rgb


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return Shape(inside, ("rect", {"x": x0, "y": y0, "width": x1 - x0, "height": y1 - y0, "rx": r}))


def circle(cx, cy, r):
    return Shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, ("circle", {"cx": cx, "cy": cy, "r": r}))


def segment(ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    # A stroke with round caps is the set of points within width / 2 of the segment.
    return Shape(inside, ("line", {"x1": ax, "y1": ay, "x2": bx, "y2": by, "stroke-width": width,
                                   "stroke-linecap": "round", "stroke-paint": True}))


def vertical_gradient(top, bottom):
    def colour(x, y):
        return tuple(round(a + (b - a) * y) for a, b in zip(top, bottom))
    name = "fade-%02x%02x%02x" % top
    # The raster's gradient runs over the whole square, whatever the shape: so does this one.
    definition = ("linearGradient", {"id": name, "gradientUnits": "userSpaceOnUse", "x1": 0, "y1": 0, "x2": 0, "y2": 1},
                  [("stop", {"offset": 0, "stop-color": rgb_text(top)}),
                   ("stop", {"offset": 1, "stop-color": rgb_text(bottom)})])
    return Paint(colour, ("url(#%s)" % name, definition))


def solid(rgb):
    return Paint(lambda x, y: rgb, (rgb_text(rgb), None))


def layers(size):
    # Thin lines would vanish at 32 pixels: keep them at least about one pixel wide.
    line = max(0.035, 1.2 / size)
    envelope = (0.17, 0.27, 0.75, 0.67)
    ex0, ey0, ex1, ey1 = envelope
    mid = (ex0 + ex1) / 2
    flap_y = ey0 + (ey1 - ey0) * 0.55
    ink = (38, 84, 150)
    return [
        (rounded_rect(0.03, 0.03, 0.97, 0.97, 0.18), vertical_gradient((72, 140, 222), (24, 78, 160))),
        (rounded_rect(ex0 + 0.02, ey0 + 0.03, ex1 + 0.02, ey1 + 0.03, 0.03), solid((16, 50, 110))),
        (rounded_rect(ex0, ey0, ex1, ey1, 0.03), solid((250, 250, 246))),
        (segment(ex0 + line, ey0 + line, mid, flap_y, line), solid(ink)),
        (segment(ex1 - line, ey0 + line, mid, flap_y, line), solid(ink)),
        (segment(ex0 + line, ey1 - line, mid - 0.08, flap_y - 0.05, line * 0.8), solid(ink)),
        (segment(ex1 - line, ey1 - line, mid + 0.08, flap_y - 0.05, line * 0.8), solid(ink)),
        (circle(0.72, 0.72, 0.22), solid((255, 255, 255))),
        (circle(0.72, 0.72, 0.19), vertical_gradient((236, 70, 60), (178, 30, 28))),
        (rounded_rect(0.61, 0.695, 0.83, 0.745, 0.02), solid((255, 255, 255))),
    ]


def render(size):
    shapes = layers(size)
    rows = []
    step = 1.0 / (size * SAMPLES)
    for py in range(size):
        row = bytearray([0])  # PNG filter type: none
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                y = (py * SAMPLES + sy + 0.5) * step
                for sx in range(SAMPLES):
                    x = (px * SAMPLES + sx + 0.5) * step
                    colour = None
                    for shape, paint in shapes:
                        if shape.inside(x, y):
                            colour = paint.at(x, y)
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            if a:
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / SAMPLES ** 2)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


def svg():
    # Drawn as at 256 pixels, where the lines have their designed width.
    def attributes(values):
        return " ".join('%s="%s"' % (key, number(value) if isinstance(value, (int, float)) else value)
                        for key, value in values.items())

    def element(tag, values, children=()):
        inner = "".join(element(*child) for child in children)
        return "<%s %s/>" % (tag, attributes(values)) if not inner else \
            "<%s %s>%s</%s>" % (tag, attributes(values), inner, tag)

    definitions, body = [], []
    for shape, paint in layers(256):
        tag, values = shape.element
        values = dict(values)
        fill, definition = paint.fill
        if definition and definition not in definitions:
            definitions.append(definition)
        if values.pop("stroke-paint", False):
            values["stroke"] = fill
            values["fill"] = "none"
        else:
            values["fill"] = fill
        body.append("  " + element(tag, values) + "\n")
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 1 1">\n'
            '  <title>Pelsaran</title>\n'
            "  <defs>" + "".join(element(*d) for d in definitions) + "</defs>\n" +
            "".join(body) + "</svg>\n")
    ElementTree.fromstring(text)  # well-formed, or no file
    return text


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for size in SIZES:
        path = os.path.join(here, "pelsaran-%d.png" % size)
        with open(path, "wb") as out:
            out.write(png(size, render(size)))
        print(path)
    path = os.path.join(here, "pelsaran.svg")
    with open(path, "w", encoding="utf-8") as out:
        out.write(svg())
    print(path)


if __name__ == "__main__":
    main()
