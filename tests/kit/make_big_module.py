#!/usr/bin/env python3
"""make_big_module.py -- writes an XM module of about SIZE megabytes: one channel playing one long noisy sample
(incompressible, so that its kit is as large as the module), for the web page's memory."""

import argparse
import random
import struct
from pathlib import Path


def module(megabytes):
    channels, rows = 2, 64
    header = struct.pack("<17s20sB20sHIHHHHHHHH", b"Extended Module: ", b"big module".ljust(20), 0x1A,
                         b"make_big_module.py".ljust(20), 0x0104, 276, 1, 0, channels, 1, 1, 1, 6, 125)
    header += bytes(256)
    cells = bytearray()
    for row in range(rows):
        for channel in range(channels):
            cells += bytes([49, 1, 0, 0, 0]) if row == 0 and channel == 0 else bytes(5)
    pattern = struct.pack("<IBHH", 9, 0, rows, len(cells)) + bytes(cells)
    length = megabytes * 1024 * 1024
    instrument = struct.pack("<I22sBHI", 263, b"noise".ljust(22), 0, 1, 40)
    instrument += bytes(263 - len(instrument))
    sample_header = struct.pack("<IIIBbBBbB22s", length, 0, 0, 48, 0, 0, 128, 0, 0, b"noise".ljust(22))
    noise = random.Random(1).randbytes(length)
    return header + pattern + instrument + sample_header + noise


def main():
    parser = argparse.ArgumentParser(description="Writes a large XM module of one long noisy sample.")
    parser.add_argument("--megabytes", type=int, default=12, help="the sample's size (default 12)")
    parser.add_argument("--output", type=Path, required=True, help="the .xm file to write")
    args = parser.parse_args()
    args.output.write_bytes(module(args.megabytes))


if __name__ == "__main__":
    main()
