#!/usr/bin/env bash
# Installs what is missing, builds the intro and runs it full-screen with sound. Where there is no
# display it says so and records the show to a video file instead (out/show.mp4).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  cmake --build build -j "$(nproc)" --target intro
  exec ./build/intro/intro
fi
echo "run-show: there is no display here (DISPLAY is not set), so the intro cannot open its window;" >&2
echo "run-show: recording the whole show to a video instead (about half a minute)." >&2
cmake --build build -j "$(nproc)" --target intro-capture
mkdir -p out
./build/tools/capture/intro-capture --out out/show.mp4
echo "run-show: the show is in $(pwd)/out/show.mp4"
