#!/usr/bin/env bash
# Builds the programs from source once (the templates: build/ with intro-kit, intro-capture and the
# Linux program, build-win32/ and build-win64/ with the Windows programs, build-web/ with the page),
# then makes the release of one kit with intro-kit: dist/NAME/ with intro.exe, intro-x64.exe, intro,
# web/, NAME.nfo (and show.mp4 with --video) and dist/NAME.zip. NAME is the kit folder's name. The
# builds run only where sources changed; the release itself takes seconds and, when it fails, leaves
# dist/ as it was.
# Usage: release.sh [--dist DIR] [--video] [KIT] (default KIT: kit/)
#   --dist DIR   where NAME/ and NAME.zip go (default dist)
#   --video      add show.mp4, the whole show captured (Escape once the last line has come in)
# JOBS sets the parallel build jobs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage() { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; }
fail() { echo "release: $*" >&2; exit 1; }

dist="$root/dist"
kit=""
video=()
while [ $# -gt 0 ]; do
  case "$1" in
    --dist) dist="${2:?--dist needs a folder}"; shift 2 ;;
    --video) video=(--video); shift ;;
    -h|--help) usage; exit 0 ;;
    -*) usage >&2; fail "unknown option $1" ;;
    *) [ -z "$kit" ] || fail "one kit at a time"; kit="$1"; shift ;;
  esac
done
kit="${kit:-$root/kit}"
[ -d "$kit" ] || fail "the kit $kit is not a folder"
jobs="${JOBS:-$(nproc)}"
started=$SECONDS
step() { echo "release: [$((SECONDS - started)) s] $*" >&2; }

cd "$root"
step "building the Linux program, intro-kit and intro-capture in build/"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" --target intro intro-kit intro-capture >/dev/null
step "building the Windows programs in build-win32/ and build-win64/"
JOBS="$jobs" bash scripts/build-windows.sh all >/dev/null
step "building the web page in build-web/"
JOBS="$jobs" bash scripts/build-web.sh >/dev/null
step "making the release of $kit"
build/tools/kit/intro-kit release "$kit" -o "$dist" "${video[@]}"
step "done"
