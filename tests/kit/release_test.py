#!/usr/bin/env python3
"""release_test.py -- intro-kit release of the test kit with no compiler on PATH: every program with the kit
attached, the web page with its kit, a .nfo of at most 80 columns naming what the kit says, the zip; a MOD
kit's release, whose page gets the program that plays every format; then a release that fails (a template
missing, a kit refused) leaves the previous dist/ byte for byte."""

import argparse
import base64
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
TEST_KIT = HERE / "testkit"
PE_MACHINES = {"intro.exe": 0x14C, "intro-x64.exe": 0x8664}  # i386, x86-64
KIT_TRAILER = b"KITFILE1"


def pe_machine(data):
    if data[:2] != b"MZ":
        return None
    at = struct.unpack("<I", data[0x3C:0x40])[0]
    return struct.unpack("<H", data[at + 4:at + 6])[0] if data[at:at + 4] == b"PE\0\0" else None


def tree_digest(root):
    """Every file under root (names, modes and bytes), for telling whether anything changed."""
    digest = hashlib.sha256()
    for path in sorted(root.rglob("*")):
        digest.update(str(path.relative_to(root)).encode())
        if path.is_file():
            digest.update(oct(path.stat().st_mode).encode() + path.read_bytes())
    return digest.hexdigest()


def main(argv):
    parser = argparse.ArgumentParser(description="Makes a release of the test kit with intro-kit and checks it.")
    parser.add_argument("--tool", type=Path, required=True, help="intro-kit")
    parser.add_argument("--templates", type=Path, required=True, help="folder to gather the built programs in")
    parser.add_argument("--program", type=Path, required=True, help="the Linux program (build/intro/intro)")
    parser.add_argument("--source", type=Path, required=True, help="the project's source folder")
    parser.add_argument("--dist", type=Path, required=True, help="where the release goes")
    parser.add_argument("--corpus", type=Path, help="the test module corpus (a MOD kit's release too)")
    args = parser.parse_args(argv)
    root = args.source
    templates = {"intro": args.program, "intro.exe": root / "build-win32" / "intro.exe",
                 "intro-x64.exe": root / "build-win64" / "intro.exe"}
    missing = [str(p) for p in templates.values() if not p.exists()]
    if missing:
        print(f"SKIPPED: the templates {', '.join(missing)} are not built (scripts/build-windows.sh builds them)")
        return 77
    # The page brought up to date (a page left from an older build would be another template).
    built = subprocess.run(["bash", str(root / "scripts" / "build-web.sh")], env=dict(os.environ, JOBS="2"))
    if built.returncode != 0:
        print("FAILED: the web page could not be built (scripts/build-web.sh)")
        return 1
    shutil.rmtree(args.templates, ignore_errors=True)
    (args.templates / "web").mkdir(parents=True)
    for name, path in templates.items():
        shutil.copy2(path, args.templates / name)
    for name in ("index.html", "intro.js", "intro-trackers.js"):
        shutil.copy2(root / "build-web" / name, args.templates / "web" / name)
    shutil.rmtree(args.dist, ignore_errors=True)

    # No compiler on PATH: only a folder with nothing in it.
    bare = args.templates.parent / "empty-path"
    bare.mkdir(exist_ok=True)
    env = dict(os.environ, PATH=str(bare))
    kit_copy = args.templates.parent / "testkit"
    shutil.rmtree(kit_copy, ignore_errors=True)
    shutil.copytree(TEST_KIT, kit_copy)
    release_command = [str(args.tool), "release", str(kit_copy), "-o", str(args.dist), "--templates",
                       str(args.templates)]
    started = time.monotonic()
    run = subprocess.run(release_command, env=env, capture_output=True, text=True)
    seconds = time.monotonic() - started
    print(run.stderr, end="")
    failures, checks = [], 0

    def check(condition, message):
        nonlocal checks
        checks += 1
        if not condition:
            failures.append(message)

    check(run.returncode == 0, f"intro-kit release exited with {run.returncode}")
    release = args.dist / "testkit"
    kit = (release / "web" / "intro.kit").read_bytes() if (release / "web" / "intro.kit").exists() else b""
    check(kit[:8] == b"INTROKIT", "web/intro.kit is not a kit file")
    for name in ("intro.exe", "intro-x64.exe", "intro", "web/index.html", "web/intro.js",
                 "testkit.nfo"):
        check((release / name).is_file(), f"{name} is missing")
    for name in ("intro.exe", "intro-x64.exe", "intro"):
        path = release / name
        if not path.is_file():
            continue
        data = path.read_bytes()
        template = (args.templates / name).read_bytes()
        check(data == template + kit + struct.pack("<I", len(kit)) + KIT_TRAILER,
              f"{name} is not its template with the kit attached")
        if name in PE_MACHINES:
            check(pe_machine(data) == PE_MACHINES[name], f"{name} is not a Windows program for its machine")
        check(os.access(path, os.X_OK), f"{name} is not executable")
    page = (release / "web" / "index.html").read_text() if (release / "web" / "index.html").exists() else ""
    check('<meta name="intro-kit" content="intro.kit">' in page, "the page does not name its intro.kit")
    # The show's own page links to the maker beside it; the release's, with no maker, does not.
    marked = '<meta name="intro-maker"' in (args.templates / "web" / "index.html").read_text()
    check(marked and '<meta name="intro-maker"' not in page, "the release's page keeps the link to a maker "
          f"(the template's page {'is' if marked else 'is not'} marked as the maker's)")
    # The same kit as a script, for the page opened from the file system.
    script = (release / "web" / "intro.kit.js").read_text() if (release / "web" / "intro.kit.js").exists() else ""
    found = re.fullmatch(r'window\.introKitData = "([A-Za-z0-9+/=]*)";\n', script)
    check(found is not None and base64.b64decode(found.group(1)) == kit, "web/intro.kit.js does not hold intro.kit's bytes")
    check("<title>Kit Test [4] - &quot;zoom&quot; release</title>" in page, "the page is not titled by the kit")
    intro = release / "intro"
    if intro.is_file():
        sections = subprocess.run(["readelf", "-S", str(intro)], capture_output=True, text=True).stdout
        check(".symtab" not in sections, "the Linux program is not stripped")

    nfo = (release / "testkit.nfo").read_bytes().decode("ascii") if (release / "testkit.nfo").exists() else ""
    lines = nfo.split("\r\n")
    check(all(len(line) <= 80 for line in lines), f"the .nfo has lines over 80 columns: "
                                                  f"{[line for line in lines if len(line) > 80][:2]}")
    title = (TEST_KIT / "title.txt").read_text().strip()
    check(lines[0] == title, f"the .nfo's first line is not the kit's title {title!r}: {lines[0]!r}")
    check(re.search(r"Release: testkit, \d{4}-\d\d-\d\d", nfo) is not None, "the .nfo gives no date")
    check("played in the intro mode" in nfo, "the .nfo does not say the playback mode")
    check("zarvo drive, saved by make_module.py" in nfo, "the .nfo does not name the module's tracker")
    texts = (TEST_KIT / "texts.txt").read_text().split("\n")
    credits = [line for line in texts[texts.index("") + 1:] if line]
    check(len(credits) == 2, f"the test kit's credits are not its last two lines: {credits}")
    for credit in credits:
        check(f"  {credit}" in lines, f"the .nfo does not list the credit {credit!r}")
    for name in ("mail@zarvo_net", "4ever_crew", "fans #1"):
        check(name in nfo, f"the .nfo does not greet {name!r}")
    for name in ("intro.exe", "intro-x64.exe", "intro"):
        if (release / name).exists():
            size = (release / name).stat().st_size
            check(re.search(rf"^  {re.escape(name)}\s+{size}\s+bytes", nfo, re.M) is not None,
                  f"the .nfo does not give {name} with its size {size}")

    # The page's program is the show's own, which plays XM; a MOD kit's page gets the one that plays
    # every format, as the intro.js it loads.
    released_program = release / "web" / "intro.js"
    check(released_program.is_file() and
          released_program.read_bytes() == (args.templates / "web" / "intro.js").read_bytes(),
          "the XM kit's web/intro.js is not the page's XM program")
    check(not (release / "web" / "intro-trackers.js").exists(), "the XM kit's web/ holds the program of every format")
    mod_module = args.corpus / "mod" / "bugsquish_corpses.mod" if args.corpus else None
    if mod_module and mod_module.is_file():
        mod_kit = args.templates.parent / "modkit"
        shutil.rmtree(mod_kit, ignore_errors=True)
        shutil.copytree(TEST_KIT, mod_kit)
        shutil.copy2(mod_module, mod_kit / "music.mod")
        mod_run = subprocess.run([str(args.tool), "release", str(mod_kit), "-o", str(args.dist), "--templates",
                                  str(args.templates)], env=env, capture_output=True, text=True)
        mod_web = args.dist / "modkit" / "web"
        check(mod_run.returncode == 0, f"the MOD kit's release failed: {mod_run.stderr}")
        check(sorted(p.name for p in mod_web.iterdir()) == ["index.html", "intro.js", "intro.kit", "intro.kit.js"]
              if mod_web.is_dir() else False, "the MOD kit's web/ does not hold the page, its program and its kit")
        check((mod_web / "intro.js").is_file() and
              (mod_web / "intro.js").read_bytes() == (args.templates / "web" / "intro-trackers.js").read_bytes(),
              "the MOD kit's web/intro.js is not the page's program of every format")
        mod_nfo = (args.dist / "modkit" / "modkit.nfo").read_bytes() if mod_run.returncode == 0 else b""
        check(b"played in the pt2 mode" in mod_nfo, "the MOD kit's .nfo does not say the pt2 mode")
    else:
        print(f"the MOD kit's release is left out: no {mod_module or 'corpus'}")

    archive = args.dist / "testkit.zip"
    if archive.exists():
        with zipfile.ZipFile(archive) as zipped:
            check(zipped.testzip() is None, "testkit.zip has a damaged member")
            for path in release.rglob("*"):
                if path.is_file():
                    name = f"testkit/{path.relative_to(release)}"
                    check(zipped.read(name) == path.read_bytes(), f"{name} in the zip differs from the folder")
            info = zipped.getinfo("testkit/intro")
            check((info.external_attr >> 16) & 0o111, "testkit/intro is not executable in the zip")
    else:
        check(False, "testkit.zip is missing")
    leftovers = [p.name for p in args.dist.iterdir() if p.name.startswith(".")]
    check(not leftovers, f"the release left temporary files behind: {leftovers}")

    # Failing releases: a template missing, then a kit with a problem; dist/ stays as it was.
    before = tree_digest(args.dist)
    (args.templates / "intro-x64.exe").unlink()
    failed = subprocess.run(release_command, env=env, capture_output=True, text=True)
    check(failed.returncode == 1 and "intro-x64.exe" in failed.stderr,
          f"a release without the 64-bit template did not fail with its name: {failed.returncode} {failed.stderr}")
    check(tree_digest(args.dist) == before, "a failed release changed dist/")
    shutil.copy2(templates["intro-x64.exe"], args.templates / "intro-x64.exe")
    (kit_copy / "title.txt").write_text("a title\twith a tab\n")
    refused = subprocess.run(release_command, env=env, capture_output=True, text=True)
    check(refused.returncode == 1 and "title.txt:1:8: the byte 0x09 is not printable ASCII" in refused.stderr,
          f"a release of a bad kit did not fail with its message: {refused.returncode} {refused.stderr}")
    check(tree_digest(args.dist) == before, "a refused release changed dist/")

    for failure in failures:
        print(f"FAIL: {failure}")
    print(f"{checks - len(failures)} passed, {len(failures)} failed; the release took {seconds:.2f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
