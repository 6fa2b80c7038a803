#!/usr/bin/env python3
"""Draws the link label's hand cursor, TANGAN.png: a 32 x 32 pointing hand, black outline,
white fill, transparent around it. The hot spot (the tip of the finger) goes into the PNG's
"HotSpot" text, which the program reads when it loads the cursor.

Run from this folder; only the standard library is needed."""

import struct
import zlib

# '#' outline, '.' fill, ' ' transparent; the art is placed at the top left of the 32 x 32 image.
HAND = [
    "     ##           ",
    "    #..#          ",
    "    #..#          ",
    "    #..#          ",
    "    #..#          ",
    "    #..###        ",
    "    #..#..###     ",
    "    #..#..#..##   ",
    "    #..#..#..#.#  ",
    "### #..#..#..#..# ",
    "#..##.........#..#",
    "#...#............#",
    " #...............#",
    "  #..............#",
    "  #.............# ",
    "   #............# ",
    "   #...........#  ",
    "    #..........#  ",
    "    #.........#   ",
    "     #........#   ",
    "     #........#   ",
    "     ##########   ",
]
HOT_SPOT = (5, 0)
SIZE = 32
COLOURS = {"#": (0, 0, 0, 255), ".": (255, 255, 255, 255), " ": (0, 0, 0, 0)}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def pixel_rows():
    for y in range(SIZE):
        line = HAND[y] if y < len(HAND) else ""
        row = bytearray([0])  # filter type: none
        for x in range(SIZE):
            row += bytes(COLOURS[line[x] if x < len(line) else " "])
        yield bytes(row)


def main():
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    hot_spot = b"HotSpot\0" + ("%d,%d" % HOT_SPOT).encode("ascii")
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"tEXt", hot_spot)
    png += chunk(b"IDAT", zlib.compress(b"".join(pixel_rows()), 9)) + chunk(b"IEND", b"")
    with open("TANGAN.png", "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
