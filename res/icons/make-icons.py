#!/usr/bin/env python3
"""Draws the program's icon at every size the desktop asks for, as pelsaran-<size>.png.

A white envelope on a blue tile with a red "empty" badge: mail that is taken away. The shapes
are described once, in a 1 x 1 square, and each size is rendered from them with 4 x 4 samples
per pixel, so that no size is a blurred copy of another. Only the standard library is used.

    python3 res/icons/make-icons.py      (writes the PNGs beside this script)
"""

import math
import os
import struct
import zlib

SIZES = (32, 48, 64, 128, 256)
SAMPLES = 4


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def segment(ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


def vertical_gradient(top, bottom):
    def colour(x, y):
        return tuple(round(a + (b - a) * y) for a, b in zip(top, bottom))
    return colour


def solid(rgb):
    return lambda x, y: rgb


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
                    for inside, paint in shapes:
                        if inside(x, y):
                            colour = paint(x, y)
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


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for size in SIZES:
        path = os.path.join(here, "pelsaran-%d.png" % size)
        with open(path, "wb") as out:
            out.write(png(size, render(size)))
        print(path)


if __name__ == "__main__":
    main()
