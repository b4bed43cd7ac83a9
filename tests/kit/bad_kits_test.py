#!/usr/bin/env python3
"""bad_kits_test.py -- kits with one bad file each: the build's configure step refuses every one with its message."""

import argparse
import re
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tools" / "kit"))
import kit_read  # noqa: E402

TEST_KIT = HERE / "testkit"


def replace_line(name, number, text):
    """A change to the kit: line `number` (from 1) of file `name` becomes `text`."""
    def change(kit):
        lines = (kit / name).read_text().split("\n")
        lines[number - 1] = text
        (kit / name).write_text("\n".join(lines))
    return change


def write_file(name, data):
    def change(kit):
        (kit / name).write_bytes(data)
    return change


def grey_png(width, height, grey=43):
    return kit_read.png_bytes(width, height, [bytes([grey] * width)] * height)


def it_header(orders=2, instruments=0, samples=0, patterns=0):
    """The 192 bytes of an IT header with those counts, and nothing after them."""
    header = bytearray(192)
    header[0:4] = b"IMPM"
    header[32:40] = bytes([orders, 0, instruments, 0, samples, 0, patterns, 0])
    return bytes(header)


def truncated_module(source):
    def change(kit):
        (kit / "music.xm").write_bytes((source / "kit" / "music.xm").read_bytes()[:5000])
    return change


def second_music_file(kit):
    """Two music files: which one is meant is not guessed (refused before either is read)."""
    (kit / "music.xm").write_bytes(b"")
    (kit / "music.s3m").write_bytes(b"")


def short_s3m(kit):
    """An S3M header whose order list and pointers run past the file's end."""
    header = bytearray(96)
    header[32] = 200  # orders
    header[44:48] = b"SCRM"
    (kit / "music.xm").unlink(missing_ok=True)
    (kit / "music.s3m").write_bytes(bytes(header))


# Line 3 of the test kit's texts.txt is its first presentation line (of six), line 10 its first credit line (of
# two).
CASES = [
    ("a character outside the font", replace_line("texts.txt", 4, "greets to 8bit! ~"),
     r"texts\.txt:4:17: the character '~' is not in the font"),
    ("a letter with an accent", replace_line("texts.txt", 5, "kit t\u00e9st"),
     r"texts\.txt:5:6: the character '\u00e9' is not in the font"),
    ("a presentation line too wide",
     replace_line("texts.txt", 6, "supplied by the most patient testers of every kit anywhere"),
     r"texts\.txt:6:1: presentation line 4 is 421\.2 pixels wide at the show's scale 0\.3 \(1404 font units\); "
     r"right-aligned at x = 396 \(395 with its wobble\) it runs off the left edge \(at most 395 pixels fit\): "
     r"columns 1 to 4 would be cut off"),
    ("a credit line too wide", replace_line("texts.txt", 10, "kod: tester - kit testers from everywhere at once"),
     r"texts\.txt:10:45: credit line 1 is 423\.50 pixels wide at the credits' scale 0\.35 \(1210 font units\); "
     r"from x = 10 \(11 with its wobble\) it runs off the right edge from column 45 on"),
    ("twelve presentation lines", write_file("texts.txt", b"a\n" * 12 + b"\nb\n"),
     r"texts\.txt:12:1: more than 11 presentation lines"),
    ("five credit lines", replace_line("texts.txt", 11, "c\nd\ne\nf"),
     r"texts\.txt:14:1: more than 4 credit lines"),
    ("a colour with a bad digit", write_file("colours.txt", b"presentation #ffd04g\n"),
     r"colours\.txt:1:20: 'g' is not a hex digit"),
    ("a colour of no known name", write_file("colours.txt", b"# the text\ntext 000000\n"),
     r"colours\.txt:2:1: unknown colour 'text'"),
    ("a logo of the wrong size", write_file("logo.png", grey_png(100, 20)),
     r"logo\.png:IHDR: the picture is 100 x 20 pixels; it must be 448 x 75"),
    ("a logo that is not a PNG", write_file("logo.png", b"GIF89a not a png at all"),
     r"logo\.png:byte 1: not a PNG file"),
    ("a title too long", write_file("title.txt", b"T" * 64 + b"\n"),
     r"title\.txt:1:64: the title is 64 characters long; at most 63 fit"),
    ("a title with a tab", write_file("title.txt", b"Kit\tTest\n"),
     r"title\.txt:1:4: the byte 0x09 is not printable ASCII"),
    ("a broken module", None,
     r"INTRO_KIT's .*/music\.xm cannot be played by the intro's player: truncated module"),
    ("two music files", second_music_file,
     r"holds music\.xm, music\.s3m: keep one music file \(music\.xm, music\.mod, music\.s3m or music\.it\)"),
    ("an IT module cut inside its offsets", write_file("music.it", it_header(2, 3, 3, 1) + bytes([0, 255])),
     r"INTRO_KIT's .*/music\.it cannot be played by the intro's player: truncated module"),
    ("an S3M module cut short", short_s3m,
     r"INTRO_KIT's .*/music\.s3m cannot be played by the intro's player: truncated module"),
]


def configure(source, build, kit, wrapper=(), options=()):
    command = list(wrapper) + ["cmake", "-S", str(source), "-B", str(build), f"-DINTRO_KIT={kit}",
                               "-DINTRO_BUILD_TESTS=OFF", "-DINTRO_BUILD_TOOLS=OFF", "-DINTRO_BUILD_BENCH=OFF"]
    return subprocess.run(command + list(options), capture_output=True, text=True)


def cross_builds(source):
    """The cross builds at hand, as (name, wrapper, options); the Emscripten one skips the compiler checks, which
    would first build its system libraries: reading the kit needs no compiler."""
    builds = []
    if shutil.which("i686-w64-mingw32-g++") or shutil.which("i686-w64-mingw32-g++-win32"):
        builds.append(("the 32-bit Windows cross build", (),
                       (f"-DCMAKE_TOOLCHAIN_FILE={source / 'cmake' / 'toolchain-mingw-i686.cmake'}",)))
    else:
        print("SKIPPED: the Windows cross build case (no i686-w64-mingw32-g++)")
    if shutil.which("emcmake"):
        builds.append(("the web (Emscripten) build", ("emcmake",),
                       ("-DINTRO_PLATFORM=headless", "-DCMAKE_C_COMPILER_FORCED=ON", "-DCMAKE_CXX_COMPILER_FORCED=ON")))
    else:
        print("SKIPPED: the web build case (no emcmake)")
    return builds


def main(argv):
    parser = argparse.ArgumentParser(description="Configures the project with bad kits and checks each is refused.")
    parser.add_argument("--source", type=Path, required=True, help="the project's source folder")
    parser.add_argument("--work", type=Path, required=True, help="scratch folder for the kits and the build")
    args = parser.parse_args(argv)
    failures = 0
    kit = args.work / "kit"
    cases = [(what, change or truncated_module(args.source), expected, "build", (), ())
             for what, change, expected in CASES]
    # The cross builds read the kit the same way.
    title_case = next(case for case in CASES if case[0] == "a title too long")
    for number, (build_name, wrapper, options) in enumerate(cross_builds(args.source)):
        cases.append((f"{title_case[0]}, in {build_name}", title_case[1], title_case[2], f"build-cross{number}",
                      wrapper, options))
    for what, change, expected, build, wrapper, options in cases:
        shutil.rmtree(kit, ignore_errors=True)
        shutil.copytree(TEST_KIT, kit)
        change(kit)
        result = configure(args.source, args.work / build, kit, wrapper, options)
        output = result.stdout + result.stderr
        flat = re.sub(r"\s+", " ", output)
        if result.returncode == 0:
            print(f"FAIL: {what}: the build took the kit")
            failures += 1
        elif not re.search(expected, flat):
            print(f"FAIL: {what}: refused, but without the message /{expected}/:\n{output}")
            failures += 1
        else:
            print(f"ok: {what}: {re.search(expected, flat).group(0)}")
    # The good kit itself is taken, so the refusals above are the bad files' doing.
    shutil.rmtree(kit, ignore_errors=True)
    shutil.copytree(TEST_KIT, kit)
    result = configure(args.source, args.work / "build", kit)
    if result.returncode != 0:
        print(f"FAIL: the test kit itself is refused:\n{result.stderr}")
        failures += 1
    # A logo that would look wrong is taken, with the warnings saying why.
    (kit / "logo.png").write_bytes(grey_png(448, 75, 241))
    result = configure(args.source, args.work / "build", kit)
    flat = re.sub(r"\s+", " ", result.stderr)
    if result.returncode != 0 or "logo.png: warning: only 0% of the picture is background" not in flat:
        print(f"FAIL: a white logo is not taken with a warning:\n{result.stderr}")
        failures += 1
    passed = len(cases) + 2 - failures
    print(f"{passed} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
