#!/usr/bin/env bash
# Installs what is missing, builds the intro and runs it full-screen with sound. Where there is no
# display it says so plainly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target intro
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-show: there is no display here (DISPLAY is not set), so the intro cannot open its window." >&2
  exit 1
fi
exec ./build/intro/intro
