#!/usr/bin/env python3
# make_seeds.py -- writes the small seed modules of the fuzz targets into seeds/: each a few hundred
# bytes, together touching every part of the format and every effect the player carries out.
import os
import struct
import sys


def cell(note=0, instrument=0, volume=0, effect=0, param=0):
    fields = [note, instrument, volume, effect, param]
    mask = sum(1 << i for i, f in enumerate(fields) if f)
    if mask == 0x1F:
        return bytes(fields)
    return bytes([0x80 | mask] + [f for f in fields if f])


def pattern(rows, channels, cells):
    data = b"".join(cells.get((r, c), cell()) for r in range(rows) for c in range(channels))
    return struct.pack("<IBHH", 9, 0, rows, len(data)) + data


def sample(values, loop=0, loop_start=0, loop_length=0, sixteen=False, relative=0, finetune=0, pan=128):
    data = b""
    previous = 0
    for v in values:
        if sixteen:
            data += struct.pack("<H", (v - previous) & 0xFFFF)
        else:
            data += bytes([(v - previous) & 0xFF])
        previous = v
    kind = loop | (0x10 if sixteen else 0)
    header = struct.pack("<IIIBbBBbB", len(data), loop_start, loop_length, 64, finetune, kind, pan, relative, 0)
    return header + b"s".ljust(22, b"\0"), data


def instrument(samples, envelope=None, sustain=0, loop=(0, 0), kind=0, fadeout=0):
    if not samples:
        return struct.pack("<I", 29) + b"i".ljust(22, b"\0") + b"\0" + struct.pack("<H", 0)
    points = envelope or []
    body = struct.pack("<I", 40) + bytes(96)
    body += b"".join(struct.pack("<HH", x, y) for x, y in points).ljust(48, b"\0") + bytes(48)
    body += bytes([len(points), 0, sustain, loop[0], loop[1], 0, 0, 0, kind, 0, 0, 0, 0, 0])
    body += struct.pack("<H", fadeout)
    head = struct.pack("<I", 263) + b"i".ljust(22, b"\0") + b"\0" + struct.pack("<H", len(samples))
    header = (head + body).ljust(263, b"\0")
    return header + b"".join(h for h, _ in samples) + b"".join(d for _, d in samples)


def module(channels, patterns, instruments, orders, speed=3, bpm=125, flags=1, restart=0):
    header = b"Extended Module: " + b"seed".ljust(20, b"\0") + b"\x1a" + b"make_seeds".ljust(20, b"\0")
    header += struct.pack("<HIHHHHHHHH", 0x0104, 276, len(orders), restart, channels, len(patterns),
                          len(instruments), flags, speed, bpm)
    header += bytes(orders).ljust(256, b"\0")
    return header + b"".join(patterns) + b"".join(instruments)


SAW = [(k * 37) % 256 - 128 for k in range(40)]
WIDE = [(k * 3001) % 65536 - 32768 for k in range(24)]


def seeds():
    yield "notes_and_effects", module(4, [pattern(8, 4, {
        (0, 0): cell(49, 1, 0x40), (0, 1): cell(61, 1, 0, 4, 0x38), (0, 2): cell(37, 2, 0, 9, 0x01),
        (1, 0): cell(0, 0, 0, 0, 0x37), (2, 1): cell(0, 0, 0x65, 10, 0x0F), (2, 2): cell(44, 0, 0, 3, 0x20),
        (3, 3): cell(55, 1, 0xC8, 8, 0x20), (4, 0): cell(97), (4, 3): cell(0, 0, 0xE7, 14, 0xC2),
        (5, 1): cell(50, 2, 0, 14, 0xD1), (6, 2): cell(0, 0, 0xF4, 5, 0x03), (7, 0): cell(0, 0, 0, 20, 0),
    })], [instrument([sample(SAW, 1, 4, 30)], [(0, 64), (4, 20), (9, 50)], 1, (0, 2), 7, 800),
          instrument([sample(WIDE, 2, 4, 16, True, relative=-2)])], [0])
    yield "pingpong_offset_stop", module(2, [pattern(4, 2, {
        (0, 0): cell(1, 1, 0, 0, 0), (1, 0): cell(0, 0, 0, 9, 0x40), (2, 1): cell(96, 1, 0, 0, 0x3F),
    })], [instrument([sample(SAW, 2, 10, 1, relative=-2)])], [0])
    yield "amiga_table", module(2, [pattern(4, 2, {
        (0, 0): cell(49, 1, 0, 0, 0x47), (1, 1): cell(30, 1, 0, 4, 0x88), (2, 0): cell(70, 1, 0, 3, 0x10),
    })], [instrument([sample(SAW, 1, 0, 40, finetune=-100)])], [0], flags=0)
    yield "missing_and_empty_patterns", module(3, [pattern(2, 3, {(0, 0): cell(49, 1)}),
                                                  struct.pack("<IBHH", 9, 0, 64, 0)],
                                               [instrument([sample(SAW)]), instrument([])], [0, 1, 4, 0], restart=2)
    yield "envelope_loop_past_points", module(1, [pattern(4, 1, {(0, 0): cell(49, 1), (2, 0): cell(97)})],
                                              [instrument([sample(SAW, 1, 0, 40)], [(0, 10), (2, 64), (5, 0)],
                                                          9, (1, 7), 7, 4000)], [0])
    yield "pan_slides", module(2, [pattern(4, 2, {(0, 0): cell(49, 1, 0xEF), (1, 0): cell(0, 0, 0xEF),
                                                  (2, 1): cell(49, 1, 0xDF), (3, 1): cell(0, 0, 0xDF)})],
                               [instrument([sample(SAW, 1, 0, 40, pan=250)])], [0], speed=31, bpm=255)
    yield "no_instruments", module(1, [pattern(1, 1, {(0, 0): cell(49, 1)})], [], [0, 0])


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name + ".xm"), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
