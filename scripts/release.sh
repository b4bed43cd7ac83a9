#!/usr/bin/env bash
# Builds a release of the intro from one kit: dist/NAME/ with intro.exe (Windows 32-bit),
# intro-x64.exe (Windows 64-bit), intro (Linux, against the system's SDL2), web/ (when
# scripts/build-web.sh exists), show.mp4 (captured with intro-capture) and NAME.nfo, and
# dist/NAME.zip of that folder. NAME is the kit folder's name.
# Usage: release.sh [--builds DIR] [--dist DIR] [--video-seconds S] [KIT] (default KIT: kit/)
#   --builds DIR        build folders, kept for the next release of the same kit (default build-release)
#   --dist DIR          where NAME/ and NAME.zip go (default dist)
#   --video-seconds S   end the video after S seconds (default: the whole show, Escape at 30 s)
# JOBS sets the parallel build jobs; INTRO_PLAYBACK, when set, goes to every build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() { sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; }
fail() { echo "release: $*" >&2; exit 1; }

builds="$root/build-release"
dist="$root/dist"
video_seconds=""
kit=""
while [ $# -gt 0 ]; do
  case "$1" in
    --builds) builds="${2:?--builds needs a folder}"; shift 2 ;;
    --dist) dist="${2:?--dist needs a folder}"; shift 2 ;;
    --video-seconds) video_seconds="${2:?--video-seconds needs a number}"; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    -*) usage >&2; fail "unknown option $1" ;;
    *) [ -z "$kit" ] || fail "one kit at a time"; kit="$1"; shift ;;
  esac
done
kit="$(cd "${kit:-$root/kit}" 2>/dev/null && pwd)" || fail "the kit ${kit:-kit/} is not a folder"
name="$(basename "$kit")"
[[ "$name" =~ ^[A-Za-z0-9._-]+$ ]] ||
  fail "the kit's folder name '$name' names the release: letters, digits, '.', '_' and '-' only"
mkdir -p "$builds" "$dist"
builds="$(cd "$builds" && pwd)/$name"
dist="$(cd "$dist" && pwd)"
jobs="${JOBS:-$(nproc)}"
options=("-DINTRO_KIT=$kit")
[ -n "${INTRO_PLAYBACK:-}" ] && options+=("-DINTRO_PLAYBACK=$INTRO_PLAYBACK")
# The kit's own file where it has one, the project's default otherwise.
kit_file() { if [ -f "$kit/$1" ]; then echo "$kit/$1"; else echo "$root/kit/$1"; fi; }
started=$SECONDS
step() { echo "release: [$((SECONDS - started)) s] $*" >&2; }

# The configure step checks every file of the kit first and says what it refuses.
step "checking the kit $kit and building the Linux program and intro-capture in $builds/linux"
cmake -S "$root" -B "$builds/linux" -DCMAKE_BUILD_TYPE=Release -DINTRO_PLATFORM=sdl -DINTRO_BUILD_TESTS=OFF \
  -DINTRO_BUILD_BENCH=OFF -DINTRO_BUILD_TOOLS=ON "${options[@]}" >/dev/null ||
  fail "the kit is refused, or the build could not be set up (the configure step says why above)"
cmake --build "$builds/linux" -j "$jobs" --target intro intro-capture >/dev/null

step "building the Windows programs in $builds/win32 and $builds/win64"
INTRO_KIT="$kit" WINDOWS_BUILD_PREFIX="$builds/" JOBS="$jobs" bash "$root/scripts/build-windows.sh" all >/dev/null

release="$dist/$name"
rm -rf "$release" "$dist/$name.zip"
mkdir -p "$release"
cp "$builds/win32/intro.exe" "$release/intro.exe"
cp "$builds/win64/intro.exe" "$release/intro-x64.exe"
cp "$builds/linux/intro/intro" "$release/intro"

if [ -f "$root/scripts/build-web.sh" ]; then
  step "building the web page in $builds/web"
  INTRO_KIT="$kit" WEB_BUILD_DIR="$builds/web" JOBS="$jobs" bash "$root/scripts/build-web.sh" >&2
  mkdir -p "$release/web"
  for f in index.html intro.js; do
    [ -f "$builds/web/$f" ] || fail "scripts/build-web.sh left no $f in $builds/web"
    cp "$builds/web/$f" "$release/web/"
  done
else
  step "no web build here (scripts/build-web.sh does not exist): the release has no web page"
fi

step "capturing the show to $release/show.mp4"
capture=("$builds/linux/tools/capture/intro-capture" --out "$release/show.mp4")
[ -n "$video_seconds" ] && capture+=(--seconds "$video_seconds")
"${capture[@]}" || fail "intro-capture could not record the show"

python3 "$root/tools/kit/write_nfo.py" --texts "$(kit_file texts.txt)" --title "$(kit_file title.txt)" \
  --font "$builds/linux/intro/data/generated/data/font_data.cpp" --release "$release" >&2
(cd "$dist" && python3 -m zipfile -c "$name.zip" "$name")
step "done: $release and $dist/$name.zip"
ls -l "$release" "$dist/$name.zip"
