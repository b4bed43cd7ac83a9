#!/usr/bin/env python3
"""frames_test.py -- frames of the test kit's show at fixed times, captured with its intro-capture and compared
pixel by pixel with the golden images in golden/. INTRO_UPDATE_GOLDEN=1 records them anew instead (look at them
before committing)."""

import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tools" / "kit"))
import kit_read  # noqa: E402

GOLDEN = HERE / "golden"
# Song times in seconds and what each frame shows; Escape at 33 s starts the fade-out, the credits follow.
SHOTS = [("8", "fade_in_8s", "the kit's logo, converted to the greys the show lights, fading in"),
         ("29", "text_29s", "the kit's six lines in place, every digit and mark of the font, in the kit's colours"),
         ("32", "text_32s", "after the sixth line the sequence has started again: the first line zooms in"),
         ("46", "credits_46s", "the kit's two credit lines in the kit's colour")]
# A lower frame rate than the show's keeps the capture short; the images are recorded at the same rate.
CAPTURE = ["--fps", "20", "--scale", "1", "--escape-at", "33", "--seconds", "46.1", "-q"]


def main(argv):
    parser = argparse.ArgumentParser(description="Captures the test kit's show and compares it with golden/.")
    parser.add_argument("--capture", type=Path, required=True, help="intro-capture built with the test kit")
    parser.add_argument("--output", type=Path, required=True, help="folder for the captured frames")
    args = parser.parse_args(argv)
    shutil.rmtree(args.output, ignore_errors=True)
    times = ",".join(at for at, _, _ in SHOTS)
    run = subprocess.run([str(args.capture), "--png", str(args.output), "--at", times] + CAPTURE)
    if run.returncode != 0:
        print(f"FAIL: intro-capture exited with {run.returncode}")
        return 1
    updating = os.environ.get("INTRO_UPDATE_GOLDEN") == "1"
    failures = 0
    for at, name, what in SHOTS:
        actual = args.output / f"at_{int(at):05d}.000.png"
        golden = GOLDEN / f"{name}.png"
        if updating:
            GOLDEN.mkdir(exist_ok=True)
            shutil.copyfile(actual, golden)
            print(f"golden image recorded: {golden} ({what})")
            continue
        if not golden.exists():
            print(f"FAIL: {golden} is missing; the frame captured now is {actual}")
            failures += 1
            continue
        want, got = kit_read.decode_png(golden), kit_read.decode_png(actual)
        if want[:2] != got[:2]:
            print(f"FAIL: {name}: {got[0]} x {got[1]} pixels instead of {want[0]} x {want[1]}")
            failures += 1
            continue
        differing = [i for i, (a, b) in enumerate(zip(want[2], got[2])) if a[:3] != b[:3]]
        if differing:
            first = differing[0]
            print(f"FAIL: {name} ({what}): {len(differing)} pixels differ from {golden}, the first at "
                  f"({first % want[0]}, {first // want[0]}): expected {want[2][first][:3]}, actual "
                  f"{got[2][first][:3]}; the frame captured now is {actual}")
            failures += 1
        else:
            print(f"ok: {name}: {what}")
    if updating:
        return 0
    print(f"{len(SHOTS) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
