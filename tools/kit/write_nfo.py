#!/usr/bin/env python3
"""write_nfo.py -- writes a release's NAME.nfo: the kit's title, credits and greetings, the programs and their sizes."""

import argparse
import sys
from pathlib import Path

import kit_read

# The presentation lines that carry greeted names: those that join names with " - ".
GREETING_JOIN = " - "
KEYS = "Escape fades the picture out to the credits; a second Escape ends the show."

# Each file a release may hold: what it is and how to run it.
PROGRAMS = [
    ("intro.exe", "Windows, 32-bit (any Windows PC)", "double-click it, or run intro.exe from a command prompt"),
    ("intro-x64.exe", "Windows, 64-bit", "double-click it, or run intro-x64.exe from a command prompt"),
    ("intro", "Linux x86-64, with the system's SDL2",
     "install SDL2 (Debian and Ubuntu: apt-get install libsdl2-2.0-0), then ./intro"),
    ("web", "a web browser (folder)",
     "serve the folder over HTTP (python3 -m http.server -d web) and open the page in the browser"),
    ("show.mp4", "a video of the show (H.264 and AAC)", "open it in any video player"),
]


def size_of(path):
    if path.is_dir():
        return sum(f.stat().st_size for f in path.rglob("*") if f.is_file())
    return path.stat().st_size


def nfo_text(name, title, show, credits, release):
    out = [title, "=" * len(title), "", f"Release: {name}", "", "Credits", "-------"]
    out += [f"  {plain}" for plain, _ in credits]
    greetings = [plain for plain, _ in show if GREETING_JOIN in plain]
    if greetings:
        out += ["", "Greetings", "---------"]
    for plain in greetings:
        names = [n.strip() for n in plain.split(GREETING_JOIN) if n.strip()]
        out.append("  " + ", ".join(names))
    out += ["", "The show", "--------"]
    out += [f"  {plain}" for plain, _ in show]
    out += ["", "Programs", "--------"]
    for file, what, how in PROGRAMS:
        path = release / file
        if path.exists():
            out.append(f"  {file + ('/' if path.is_dir() else ''):<15} {size_of(path):>10} bytes  {what}")
            out.append(f"  {'':<15} {'':>10}        to run: {how}")
    out += ["", f"Keys: {KEYS}", ""]
    return "\r\n".join(out)


def main(argv):
    parser = argparse.ArgumentParser(description="Writes RELEASE/NAME.nfo from a kit's texts and title and the "
                                                 "programs found in RELEASE.")
    parser.add_argument("--texts", type=Path, required=True, help="the kit's texts.txt")
    parser.add_argument("--title", type=Path, required=True, help="the kit's title.txt")
    parser.add_argument("--release", type=Path, required=True, help="the release folder (dist/NAME)")
    parser.add_argument("--font", type=Path, required=True, help="the build's generated font_data.cpp")
    args = parser.parse_args(argv)
    try:
        show, credits = kit_read.read_texts(args.texts, kit_read.Font(args.font))
        title = kit_read.read_title(args.title)
    except kit_read.KitError as error:
        print(error, file=sys.stderr)
        return 1
    name = args.release.resolve().name
    nfo = args.release / f"{name}.nfo"
    nfo.write_bytes(nfo_text(name, title, show, credits, args.release).encode("ascii"))
    print(f"write_nfo: wrote {nfo}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
