#!/usr/bin/env python3
"""make_test_logo.py -- draws the test kit's synthetic colour logo: a triangle, bars and a checkerboard."""

import argparse
import struct
import sys
import zlib
from pathlib import Path

WIDTH, HEIGHT = 448, 75
BACKGROUND = (130, 130, 130)  # the grey the show lights its flat background with (height 0.35)
ORANGE = (250, 200, 120)
CYAN = (120, 220, 255)
WHITE, GREY = (241, 241, 241), (150, 150, 150)


def colour_at(x, y):
    """Asymmetric shapes, so that a flip or a shift of the picture shows."""
    if 8 <= y < 60:
        if 24 <= x < 150 and x - 24 < (y - 8) * 126 // 52:  # triangle rising to the right
            return ORANGE
        if 170 <= x < 270 and (x - 170) % (4 + (x - 170) // 10) < 3:  # bars growing wider to the right
            return CYAN
        if 300 <= x < 420:  # an 8-pixel checkerboard
            return WHITE if ((x - 300) // 8 + (y - 8) // 8) % 2 == 0 else GREY
    return BACKGROUND


def png_bytes(width, height, rows, colour_type=0):
    """A PNG of 8-bit greyscale (colour type 0) or RGB (2) rows, each row the bytes of its pixels."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(argv):
    parser = argparse.ArgumentParser(description="Writes the test kit's synthetic 448 x 75 colour logo.")
    parser.add_argument("--output", type=Path, default=Path(__file__).resolve().parent / "testkit" / "logo.png",
                        help="PNG to write (default: %(default)s)")
    args = parser.parse_args(argv)
    rows = [b"".join(bytes(colour_at(x, y)) for x in range(WIDTH)) for y in range(HEIGHT)]
    args.output.write_bytes(png_bytes(WIDTH, HEIGHT, rows, colour_type=2))
    print(f"make_test_logo: wrote {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
