#!/usr/bin/env python3
"""compare_sound.py RENDER.wav RECORDING.raw [--from S] [--seconds S] [--max-hole-ms MS] [--max-drift-ms MS]

Compares what a sound server played (RECORDING.raw: 16-bit little-endian stereo at 44100 Hz, as
parecord --raw writes it) with the player's own render of the same song (RENDER.wav, from xm2wav).
Both must hold the very same samples: the recording is searched for the render from --from seconds
of the song on (default 0.5, past the moment the sound server starts the stream), then followed
sample by sample. Wherever they part, the render is found again further on: the recording's
samples in between are a hole (silence or anything else the song did not have there), and the
render's samples skipped or repeated move the drift. Prints one line of figures and every hole;
exits 1 when a hole is longer than --max-hole-ms (default 1), the drift exceeds --max-drift-ms
(default 20) or fewer than --seconds (default 20) of the song were heard; 2 when the files cannot
be read or the render is not found at all.
"""
import argparse
import sys
import wave

import numpy as np

RATE = 44100
WINDOW = 1024  # frames that must match exactly to find the render again
CHUNK = 441  # frames compared at a time while they agree


def read_render(path):
    with wave.open(path) as render:
        if render.getnchannels() != 2 or render.getsampwidth() != 2 or render.getframerate() != RATE:
            raise ValueError(f"{path}: not 16-bit stereo at {RATE} Hz")
        return np.frombuffer(render.readframes(render.getnframes()), dtype="<i2").reshape(-1, 2)


def find(render, recording, at, low, high):
    """The first place in recording[low:high] where render[at:at + WINDOW] appears exactly, or None."""
    pattern = render[at:at + WINDOW]
    if len(pattern) < WINDOW:
        return None
    low = max(low, 0)
    high = min(high, len(recording) - WINDOW)
    if high < low:
        return None
    part = recording[low:high + 1]
    starts = np.flatnonzero((part[:, 0] == pattern[0, 0]) & (part[:, 1] == pattern[0, 1])) + low
    for start in starts:
        if np.array_equal(recording[start:start + WINDOW], pattern):
            return int(start)
    return None


def compare(render, recording, start_frame):
    """Follows the recording along the render; returns (holes, drift in frames, song frames heard)."""
    place = find(render, recording, start_frame, 0, len(recording))
    if place is None:
        return None
    first_offset = offset = place - start_frame
    song = start_frame
    holes = []
    heard = 0
    while song + CHUNK <= len(render) and song + offset + CHUNK <= len(recording):
        differ = np.flatnonzero(np.any(render[song:song + CHUNK] != recording[song + offset:song + offset + CHUNK], axis=1))
        if len(differ) == 0:
            song += CHUNK
            heard += CHUNK
            continue
        song += int(differ[0])
        heard += int(differ[0])
        parted_at = song + offset
        found = None
        # The render again, at most a second further on in the song and from half a second before
        # to three seconds after where the recording parted.
        for skipped in range(0, RATE, 44):
            place = find(render, recording, song + skipped, parted_at - RATE // 2, parted_at + 3 * RATE)
            if place is not None:
                found = (skipped, place)
                break
        if found is None:
            break
        skipped, place = found
        holes.append((parted_at / RATE, (place - parted_at) * 1000.0 / RATE, skipped * 1000.0 / RATE))
        song += skipped
        offset = place - song
    return holes, offset - first_offset, heard


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[1], usage=__doc__.split("\n")[0])
    parser.add_argument("render")
    parser.add_argument("recording")
    parser.add_argument("--from", dest="start", type=float, default=0.5)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--max-hole-ms", type=float, default=1.0)
    parser.add_argument("--max-drift-ms", type=float, default=20.0)
    args = parser.parse_args()
    try:
        render = read_render(args.render)
        with open(args.recording, "rb") as file:
            raw = file.read()
        recording = np.frombuffer(raw[:len(raw) // 4 * 4], dtype="<i2").reshape(-1, 2)
    except (OSError, ValueError, wave.Error) as error:
        print(f"compare_sound: {error}", file=sys.stderr)
        return 2
    result = compare(render, recording, int(args.start * RATE))
    if result is None:
        print(f"compare_sound: the song from {args.start} s on is nowhere in the recording "
              f"({len(recording) / RATE:.1f} s long)")
        return 2
    holes, drift, heard = result
    longest = max((length for _, length, _ in holes), default=0.0)
    drift_ms = drift * 1000.0 / RATE
    print(f"compare_sound: {heard / RATE:.2f} s of the song heard sample for sample, {len(holes)} holes "
          f"(longest {longest:.2f} ms), drift {drift_ms:.2f} ms")
    for at, length, skipped in holes:
        print(f"  hole at {at:.3f} s of the recording: {length:.2f} ms, {skipped:.2f} ms of the song left out")
    failed = []
    if longest > args.max_hole_ms:
        failed.append(f"a hole of {longest:.2f} ms (at most {args.max_hole_ms} ms)")
    if abs(drift_ms) > args.max_drift_ms:
        failed.append(f"a drift of {drift_ms:.2f} ms (at most {args.max_drift_ms} ms)")
    if heard / RATE < args.seconds:
        failed.append(f"only {heard / RATE:.2f} s heard (at least {args.seconds} s)")
    if failed:
        print("compare_sound: FAILED: " + "; ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
