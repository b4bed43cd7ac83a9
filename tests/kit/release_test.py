#!/usr/bin/env python3
"""release_test.py -- release.sh on the test kit: every program, the video, a .nfo naming what the kit says, the zip."""

import argparse
import re
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tools" / "kit"))
import kit_read  # noqa: E402

TEST_KIT = HERE / "testkit"
PE_MACHINES = {"intro.exe": 0x14C, "intro-x64.exe": 0x8664}  # i386, x86-64


def pe_machine(path):
    data = path.read_bytes()
    if data[:2] != b"MZ":
        return None
    at = struct.unpack("<I", data[0x3C:0x40])[0]
    if data[at:at + 4] != b"PE\0\0":
        return None
    return struct.unpack("<H", data[at + 4:at + 6])[0]


def main(argv):
    parser = argparse.ArgumentParser(description="Runs release.sh on the test kit and checks what it made.")
    parser.add_argument("--source", type=Path, required=True, help="the project's source folder")
    parser.add_argument("--builds", type=Path, required=True, help="release.sh's build folders (kept between runs)")
    parser.add_argument("--dist", type=Path, required=True, help="where the release goes")
    args = parser.parse_args(argv)
    run = subprocess.run(["bash", str(args.source / "scripts" / "release.sh"), "--builds", str(args.builds),
                          "--dist", str(args.dist), "--video-seconds", "3", str(TEST_KIT)])
    if run.returncode != 0:
        print(f"FAIL: release.sh exited with {run.returncode}")
        return 1

    failures = []
    checks = 0

    def check(condition, message):
        nonlocal checks
        checks += 1
        if not condition:
            failures.append(message)

    release = args.dist / "testkit"
    web = (args.source / "scripts" / "build-web.sh").exists()
    expected = ["intro.exe", "intro-x64.exe", "intro", "show.mp4", "testkit.nfo"] + (["web"] if web else [])
    for name in expected:
        path = release / name
        check(path.exists() and (path.is_dir() or path.stat().st_size > 0), f"{name} is missing or empty")
    if not web:
        print("SKIPPED: the web page (scripts/build-web.sh does not exist yet)")
    for name, machine in PE_MACHINES.items():
        if (release / name).exists():
            check(pe_machine(release / name) == machine, f"{name} is not a Windows program for machine {machine:#x}")
    intro = release / "intro"
    if intro.exists():
        check(intro.read_bytes()[:4] == b"\x7fELF", "intro is not an ELF program")
        dynamic = subprocess.run(["readelf", "-d", str(intro)], capture_output=True, text=True).stdout
        check("libSDL2" in dynamic, "intro is not linked against the system's SDL2")
    video = release / "show.mp4"
    if video.exists():
        check(video.read_bytes()[4:8] == b"ftyp", "show.mp4 is not an MP4 file")

    nfo_path = release / "testkit.nfo"
    nfo = nfo_path.read_text() if nfo_path.exists() else ""
    font = kit_read.Font(args.builds / "testkit" / "linux" / "intro" / "data" / "generated" / "data" / "font_data.cpp")
    show, credits = kit_read.read_texts(TEST_KIT / "texts.txt", font)
    title = kit_read.read_title(TEST_KIT / "title.txt")
    check(title in nfo, f"the .nfo does not name the title {title!r}")
    for plain, _ in credits:
        check(plain in nfo, f"the .nfo does not list the credit {plain!r}")
    greetings = [plain for plain, _ in show if " - " in plain]
    check(greetings, "the test kit has no line of greetings")
    for plain in greetings:
        for name in plain.split(" - "):
            check(re.search(rf"\b{re.escape(name)}\b", nfo) is not None, f"the .nfo does not greet {name!r}")
    for name in expected[:4]:
        path = release / name
        if path.exists():
            size = path.stat().st_size
            check(re.search(rf"^\s*{re.escape(name)}\s+{size} bytes", nfo, re.M) is not None,
                  f"the .nfo does not give {name} with its size {size}")
    check("to run:" in nfo and "./intro" in nfo, "the .nfo does not say how to run the programs")

    archive = args.dist / "testkit.zip"
    if archive.exists():
        with zipfile.ZipFile(archive) as zipped:
            names = set(zipped.namelist())
            for name in expected:
                check(any(n.rstrip("/") == f"testkit/{name}" for n in names), f"testkit.zip lacks testkit/{name}")
            info = zipped.getinfo("testkit/intro") if "testkit/intro" in names else None
            check(info is not None and (info.external_attr >> 16) & 0o111, "testkit/intro is not executable in the zip")
    else:
        check(False, "testkit.zip is missing")

    for failure in failures:
        print(f"FAIL: {failure}")
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
