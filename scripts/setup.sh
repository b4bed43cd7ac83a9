#!/usr/bin/env bash
# Installs what building, running and testing the intro needs on Debian 12 (run as root or with sudo).
set -euo pipefail

packages=(
  build-essential cmake pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libstb-dev zlib1g-dev libzopfli-dev libminizip-dev  # intro-kit packs kit files and zips releases
  dpkg-dev  # unpacks the Debian sources the kit maker's wasm build compiles
  xvfb xdotool x11-utils imagemagick
  pulseaudio pulseaudio-utils  # the sound tests: a sound server of their own and its recorder (parecord)
  ffmpeg time
  clang libclang-rt-14-dev llvm
  openmpt123 python3-numpy  # the peer comparison test: the peer player, and numpy for its measures
  g++-mingw-w64-i686 g++-mingw-w64-x86-64
  emscripten chromium node-terser zopfli  # the web page, made small by terser and zopfli
)

source "$(dirname "${BASH_SOURCE[0]}")/lib/apt_packages.sh"
install_missing_packages setup "${packages[@]}"
# The sources of zlib, minizip and zopfli at the installed versions, for the kit maker's wasm build
# (scripts/build-web.sh), which must write the native intro-kit's bytes.
source "$(dirname "${BASH_SOURCE[0]}")/lib/debian_sources.sh"
fetch_debian_sources setup "$(dirname "${BASH_SOURCE[0]}")/../build-wasm-deps" zlib1g-dev libminizip-dev libzopfli-dev \
  >/dev/null || echo "setup: the sources could not be fetched; scripts/build-web.sh tries again" >&2
