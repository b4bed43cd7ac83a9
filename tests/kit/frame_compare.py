#!/usr/bin/env python3
"""frame_compare.py -- whether a released program's frame shows the test kit's text as intro-kit preview does.

    frame_compare.py --tool INTRO_KIT --capture INTRO_CAPTURE --shot SHOT.png (--song-ms MS | --at T)
                     [--matched SHARE] [--keep DIR]

SHOT is the program's picture: a 400 x 300 frame, or a screenshot holding the picture scaled by the
largest whole factor that fits, centred (each block read as one pixel: the platforms' scaling is theirs).
The reference is intro-kit preview's frame of the test kit at the same time: at song time MS (the page
knows the song time of the frame it drew; intro-capture's trace gives the moment of the show whose
frame read that song time), or T seconds into the show (a screenshot taken T seconds after the window
appeared: the song time is known to about half a second).

The frames are compared where the picture holds the first two presentation lines, which stand still
from 17 s to 25 s into the show while the background moves on: the text's pixels are those of the
presentation colour laid over the background at half opacity (yellow: min(R, G) - B at least
TEXT_LEVEL), and at least SHARE (default 0.9) of each frame's text pixels must have one of the other's
in the same row within one pixel (the lines sway sideways, a pixel at most over the times compared).
The same comparison of the reference with a wrong kit's frame (the test kit with the show's own texts)
must fail: the check can tell one kit's text from another's. Prints the figures; exits 0 when SHOT
agrees with the reference and the wrong kit's frame does not, 1 otherwise.
"""
import argparse
import csv
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "windows"))
from check_picture import read_rgb  # noqa: E402

TEST_KIT = HERE / "testkit"
SHOW_TEXTS = HERE.parent.parent / "kit" / "texts.txt"
WIDTH, HEIGHT = 400, 300
# Half of the test kit's presentation colour's yellow (#ffd040: 208 - 64) is 72; a line still zooming
# in over the region is fainter.
TEXT_LEVEL = 40
# The first two presentation lines: baselines at 15 and 40, glyphs 7 pixels either side.
REGION = (0, 0, 400, 50)
# The text compared stands still whatever the frame rate; 30 frames a second keep the previews short.
CAPTURE = ["--fps", "30", "--scale", "1", "--escape-at", "60"]


def picture_of(path):
    """The 400 x 300 picture in the image, as rows of RGB bytes."""
    width, height, rows = read_rgb(str(path))
    scale = min(width // WIDTH, height // HEIGHT)
    if scale < 1:
        raise ValueError(f"{path} is {width} x {height}, smaller than the picture")
    left, top = (width - WIDTH * scale) // 2, (height - HEIGHT * scale) // 2
    return [b"".join(rows[top + y * scale][(left + x * scale) * 3:(left + x * scale) * 3 + 3] for x in range(WIDTH))
            for y in range(HEIGHT)]


def text_pixels(picture):
    x0, y0, w, h = REGION
    found = set()
    for y in range(y0, y0 + h):
        row = picture[y]
        for x in range(x0, x0 + w):
            r, g, b = row[3 * x:3 * x + 3]
            if min(r, g) - b >= TEXT_LEVEL:
                found.add((x, y))
    return found


def share_near(these, others):
    """The share of `these` pixels with one of `others` in the same row within one pixel."""
    if not these:
        return 0.0
    return sum(1 for (x, y) in these if (x - 1, y) in others or (x, y) in others or (x + 1, y) in others) / len(these)


def agreement(a, b):
    return min(share_near(a, b), share_near(b, a))


def preview(tool, capture, kit, at, out, extra=()):
    """intro-kit preview's frame of the kit at `at` seconds into the show."""
    run = subprocess.run([str(tool), "preview", str(kit), "--capture", str(capture), "--png", str(out), "--at",
                          f"{at:.6f}", "--"] + CAPTURE + ["--seconds", f"{at + 0.1:.6f}", "-q"] + list(extra),
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"intro-kit preview exited with {run.returncode}: {run.stderr.strip()}")
    frames = sorted(Path(out).glob("at_*.png"))
    if len(frames) != 1:
        raise RuntimeError(f"intro-kit preview wrote {len(frames)} frames to {out}")
    return frames[0]


def moment_of_song_ms(tool, capture, song_ms, work):
    """The time into the show of the first frame whose song clock reads song_ms or later (the trace)."""
    trace = work / "trace.csv"
    preview(tool, capture, TEST_KIT, song_ms / 1000 + 1, work / "trace-frames", ["--trace", str(trace)])
    with open(trace) as rows:
        for row in csv.DictReader(rows):
            if row["frame"].isdigit() and int(row["song_ms"]) >= song_ms:
                return float(row["time_s"])
    raise RuntimeError(f"the show's trace never reaches song time {song_ms} ms")


def main(argv):
    parser = argparse.ArgumentParser(description="Compares a program's frame with intro-kit preview's of the test kit.")
    parser.add_argument("--tool", required=True, help="intro-kit")
    parser.add_argument("--capture", required=True, help="intro-capture")
    parser.add_argument("--shot", required=True, help="the program's picture or a screenshot of it")
    when = parser.add_mutually_exclusive_group(required=True)
    when.add_argument("--song-ms", type=int, help="the song time the program's frame was drawn at")
    when.add_argument("--at", type=float, help="seconds into the show (after the window appeared)")
    parser.add_argument("--matched", type=float, default=0.9, help="the share of text pixels that must agree")
    parser.add_argument("--keep", help="a folder to keep the frames compared in")
    args = parser.parse_args(argv)
    with tempfile.TemporaryDirectory(prefix="frame-compare-") as temporary:
        work = Path(temporary)
        wrong_kit = work / "wrong-kit"
        shutil.copytree(TEST_KIT, wrong_kit)
        shutil.copyfile(SHOW_TEXTS, wrong_kit / "texts.txt")
        try:
            at = args.at if args.song_ms is None else moment_of_song_ms(args.tool, args.capture, args.song_ms, work)
            reference = preview(args.tool, args.capture, TEST_KIT, at, work / "reference")
            wrong = preview(args.tool, args.capture, wrong_kit, at, work / "wrong")
            texts = [text_pixels(picture_of(p)) for p in (reference, wrong, args.shot)]
        except (OSError, ValueError, RuntimeError, subprocess.CalledProcessError) as error:
            print(f"frame_compare: FAILED: {error}", file=sys.stderr)
            return 1
        if args.keep:
            Path(args.keep).mkdir(parents=True, exist_ok=True)
            for name, path in (("reference.png", reference), ("wrong.png", wrong), ("shot.png", args.shot)):
                shutil.copyfile(path, Path(args.keep) / name)
    reference_text, wrong_text, shot_text = texts
    shown, told_apart = agreement(reference_text, shot_text), agreement(reference_text, wrong_text)
    print(f"frame_compare: at {at:.3f} s into the show: {len(reference_text)} text pixels in the preview, "
          f"{len(shot_text)} in the program's frame, {shown:.1%} agree (at least {args.matched:.0%}); "
          f"the wrong kit's frame {told_apart:.1%}")
    failures = []
    if len(reference_text) < 100:
        failures.append("the preview shows no text where the first two lines stand")
    if shown < args.matched:
        failures.append("the program's frame does not show the preview's text")
    if told_apart >= args.matched:
        failures.append("the wrong kit's text passes as the test kit's: the comparison cannot tell them apart")
    for failure in failures:
        print(f"frame_compare: FAILED: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
