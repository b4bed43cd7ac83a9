#!/usr/bin/env python3
"""frames_test.py -- frames of the test kit's show at fixed times, made with intro-kit preview (the show's
own intro-capture running with the kit) and compared with the golden images in golden/ (the same PNG writer:
the same pixels give the same bytes). INTRO_UPDATE_GOLDEN=1 records them anew instead (look at them before
committing)."""

import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent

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
    parser.add_argument("--tool", type=Path, required=True, help="intro-kit")
    parser.add_argument("--capture", type=Path, required=True, help="intro-capture")
    parser.add_argument("--kit", type=Path, required=True, help="the test kit's folder")
    parser.add_argument("--output", type=Path, required=True, help="folder for the captured frames")
    args = parser.parse_args(argv)
    shutil.rmtree(args.output, ignore_errors=True)
    times = ",".join(at for at, _, _ in SHOTS)
    run = subprocess.run([str(args.tool), "preview", str(args.kit), "--capture", str(args.capture), "--png",
                          str(args.output), "--at", times, "--"] + CAPTURE)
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
        if golden.read_bytes() != actual.read_bytes():
            measured = subprocess.run(["compare", "-metric", "AE", str(golden), str(actual), "null:"],
                                      capture_output=True, text=True) if shutil.which("compare") else None
            count = f"{measured.stderr.strip()} pixels differ" if measured else "the pixels differ"
            print(f"FAIL: {name} ({what}): {count} from {golden}; the frame captured now is {actual}")
            failures += 1
        else:
            print(f"ok: {name}: {what}")
    if updating:
        return 0
    print(f"{len(SHOTS) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
