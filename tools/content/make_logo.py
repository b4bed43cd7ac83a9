#!/usr/bin/env python3
"""make_logo.py -- draws the 448 x 75 logo height picture ("team zarvo") as the kit's logo.png and a PNG of it as shown."""

import argparse
import math
import random
import struct
import sys
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
DEFAULT_OUTPUT = REPO / "kit" / "logo.png"
DEFAULT_PNG = REPO / "docs" / "logo.png"

WIDTH, HEIGHT = 448, 75
TEXT = "team zarvo"

# The first 64 grey levels of the show's ramp; picture value v is shown as level v div 3.
RAMP_LEVELS = [241, 217, 200, 188, 179, 171, 164, 158, 153, 150, 146, 142, 137, 133, 130, 126, 121, 118, 114, 109,
               106, 102, 97, 94, 89, 85, 81, 78, 77, 74, 72, 69, 66, 61, 58, 56, 54, 52, 50, 48, 47, 44, 43, 40, 39,
               37, 34, 33, 30, 29, 27, 24, 23, 21, 19, 17, 14, 12, 11, 9, 7, 4, 3, 0]

# Layout of the lettering, in picture pixels.
LETTER_TOP, LETTER_HEIGHT = 9, 46
STROKE = 5.2  # half the stroke width
OUTLINE = 2.6  # dark rim around the strokes
SHADOW = (4, 4)  # offset of the cast shadow
SLANT = 0.18  # italic shear: x moves right by SLANT per pixel up
FLOOR_TOP = 63  # first row of the floor band
LETTER_GAP = 3.5
SPACE = 18.0


def arc(cx, cy, rx, ry, start, end, steps):
    return [(cx + rx * math.cos(start + (end - start) * k / steps), cy + ry * math.sin(start + (end - start) * k / steps))
            for k in range(steps + 1)]


def superellipse(cx, cy, rx, ry, power, steps):
    points = []
    for k in range(steps + 1):
        t = 2.0 * math.pi * k / steps
        c, s = math.cos(t), math.sin(t)
        points.append((cx + rx * math.copysign(abs(c) ** (2.0 / power), c),
                       cy + ry * math.copysign(abs(s) ** (2.0 / power), s)))
    return points


# Glyphs: (advance width in letter heights, list of polylines in a box 0..width x 0..1, y down).
GLYPHS = {
    "t": (0.78, [[(0.0, 0.0), (0.78, 0.0)], [(0.39, 0.0), (0.39, 1.0)]]),
    "e": (0.66, [[(0.66, 0.0), (0.0, 0.0), (0.0, 1.0), (0.66, 1.0)], [(0.0, 0.5), (0.52, 0.5)]]),
    "a": (0.86, [[(0.0, 1.0), (0.0, 0.3)] + arc(0.43, 0.3, 0.43, 0.3, math.pi, 2.0 * math.pi, 16) + [(0.86, 1.0)],
                 [(0.0, 0.6), (0.86, 0.6)]]),
    "m": (1.02, [[(0.0, 1.0), (0.0, 0.0), (0.51, 0.55), (1.02, 0.0), (1.02, 1.0)]]),
    "z": (0.76, [[(0.0, 0.0), (0.76, 0.0), (0.0, 1.0), (0.76, 1.0)]]),
    "r": (0.78, [[(0.0, 1.0), (0.0, 0.0), (0.5, 0.0)] + arc(0.5, 0.26, 0.26, 0.26, -0.5 * math.pi, 0.5 * math.pi, 12)
                 + [(0.0, 0.52)], [(0.4, 0.52), (0.78, 1.0)]]),
    "v": (0.86, [[(0.0, 0.0), (0.43, 1.0), (0.86, 0.0)]]),
    "o": (0.9, [superellipse(0.45, 0.5, 0.45, 0.5, 3.2, 48)]),
}


def layout_segments():
    """The text's strokes as line segments in picture pixels, centred in the picture."""
    unit = LETTER_HEIGHT - 2.0 * STROKE
    pen, placed = 0.0, []
    for ch in TEXT:
        if ch == " ":
            pen += SPACE
            continue
        width, lines = GLYPHS[ch]
        placed.append((pen, lines))
        pen += width * unit + 2.0 * STROKE + LETTER_GAP
    total = pen - LETTER_GAP + SLANT * unit
    left = (WIDTH - total) / 2.0
    top = LETTER_TOP + STROKE
    segments = []
    for x0, lines in placed:
        for line in lines:
            pts = []
            for gx, gy in line:
                y = top + gy * unit
                x = left + x0 + STROKE + gx * unit + SLANT * (top + unit - y)
                pts.append((x, y))
            segments.extend(zip(pts, pts[1:]))
    return segments


def distance_field(segments):
    """Distance from every pixel centre to the nearest stroke centre line."""
    field = [[1e9] * WIDTH for _ in range(HEIGHT)]
    reach = STROKE + OUTLINE + 8.0
    for (ax, ay), (bx, by) in segments:
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy or 1e-9
        x_lo = max(0, int(min(ax, bx) - reach))
        x_hi = min(WIDTH - 1, int(max(ax, bx) + reach) + 1)
        y_lo = max(0, int(min(ay, by) - reach))
        y_hi = min(HEIGHT - 1, int(max(ay, by) + reach) + 1)
        for y in range(y_lo, y_hi + 1):
            row = field[y]
            py = y + 0.5
            for x in range(x_lo, x_hi + 1):
                px = x + 0.5
                t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
                ex, ey = px - (ax + t * dx), py - (ay + t * dy)
                d = math.sqrt(ex * ex + ey * ey)
                if d < row[x]:
                    row[x] = d
    return field


def at(field, x, y):
    return field[max(0, min(HEIGHT - 1, y))][max(0, min(WIDTH - 1, x))]


def smooth(edge0, edge1, v):
    t = max(0.0, min(1.0, (v - edge0) / (edge1 - edge0)))
    return t * t * (3.0 - 2.0 * t)


def draw_picture():
    rng = random.Random(0x7E4A)
    field = distance_field(layout_segments())
    picture = bytearray(WIDTH * HEIGHT)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            d = field[y][x] - STROKE  # negative inside a stroke
            # Background: flat, with a faint grain.
            if y < FLOOR_TOP:
                value = 42.0 + rng.choice((-1, 0, 0, 0, 1))
            else:
                # Floor band: a gentle brightening towards the bottom, with a soft mirror of the letters.
                depth = (y - FLOOR_TOP) / (HEIGHT - 1 - FLOOR_TOP)
                value = 42.5 - 4.5 * depth + rng.choice((-0.5, 0.0, 0.5))
                mirror = at(field, x, 2 * FLOOR_TOP - y - 2) - STROKE
                if mirror < 0:
                    value -= 3.0 * (1.0 - depth)
            # Cast shadow of the letters, down and to the right.
            sd = at(field, x - SHADOW[0], y - SHADOW[1]) - STROKE
            if sd < OUTLINE and y < FLOOR_TOP:
                value += 9.0 * (1.0 - smooth(0.0, OUTLINE, sd))
            # Dark rim around the strokes.
            if d < OUTLINE:
                rim = 1.0 - smooth(OUTLINE - 1.0, OUTLINE, d)
                value = value * (1.0 - rim) + 60.0 * rim
            # Letter face: light, brightest at the top, with a bevel lit from the upper left and
            # diagonal brushed grooves.
            if d < 0.5:
                gx = at(field, x + 1, y) - at(field, x - 1, y)
                gy = at(field, x, y + 1) - at(field, x, y - 1)
                norm = math.hypot(gx, gy) or 1.0
                light = (-gx - gy) / (norm * math.sqrt(2.0))  # +1 facing the upper left
                edge = 1.0 - smooth(-3.5, -0.5, d)  # 1 deep inside, 0 at the edge
                height = (y - LETTER_TOP) / LETTER_HEIGHT
                face = 2.0 + 10.0 * height
                groove = 3.0 if math.sin((x + 0.6 * y) * 2.0 * math.pi / 7.0) > 0.55 else 0.0
                face += groove + rng.random() * 2.0
                bevel = (1.0 - edge) * (-6.0 * light + 6.0)
                inner = face * edge + (face + bevel) * (1.0 - edge)
                cover = 1.0 - smooth(-0.5, 0.5, d)
                value = value * (1.0 - cover) + inner * cover
            picture[y * WIDTH + x] = max(0, min(63, round(value)))
    return bytes(picture)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_bytes(width, height, grey_rows):
    raw = b"".join(b"\0" + bytes(row) for row in grey_rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def values_png(picture):
    """The kit's form: a palette picture whose index is the value and whose palette entry v is the grey value v
    is lit with, so it looks as the show lights it and the build reads the values back exactly."""
    palette = b"".join(bytes([RAMP_LEVELS[v // 3]] * 3) for v in range(64))
    raw = b"".join(b"\0" + picture[y * WIDTH:(y + 1) * WIDTH] for y in range(HEIGHT))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", palette) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ramp_view(picture):
    return [[RAMP_LEVELS[picture[y * WIDTH + x] // 3] for x in range(WIDTH)] for y in range(HEIGHT)]


def main(argv):
    parser = argparse.ArgumentParser(description="Writes the intro's logo height picture as the kit's logo.png "
                                                 "and a PNG of it as the show lights it.")
    parser.add_argument("--output", type=Path, default=DEFAULT_OUTPUT, help="kit logo to write (default: %(default)s)")
    parser.add_argument("--png", type=Path, default=DEFAULT_PNG,
                        help="PNG of the picture as shown to write (default: %(default)s)")
    parser.add_argument("--no-png", action="store_true", help="write only the kit logo")
    parser.add_argument("--raw", type=Path, help="also write the picture's values 0 to 63, one byte a pixel")
    args = parser.parse_args(argv)
    picture = draw_picture()
    args.output.parent.mkdir(parents=True, exist_ok=True)
    args.output.write_bytes(values_png(picture))
    background = sum(1 for v in picture if 40 <= v <= 44) / len(picture)
    print(f"make_logo: wrote {args.output} (background share {background:.1%})")
    if args.raw:
        args.raw.write_bytes(picture)
        print(f"make_logo: wrote {args.raw}")
    if not args.no_png:
        args.png.parent.mkdir(parents=True, exist_ok=True)
        args.png.write_bytes(png_bytes(WIDTH, HEIGHT, ramp_view(picture)))
        print(f"make_logo: wrote {args.png}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
