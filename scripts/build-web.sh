#!/usr/bin/env bash
# Builds the intro as a web page with Debian's emscripten: build-web/index.html with intro.js and
# intro.wasm beside it (the module and the picture inside), ready for any static web server.
# Installs emscripten when it is missing (Debian 12). Prints the sizes, gzip-compressed as served.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  -h|--help) sed -n '2,4p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  "") ;;
  *) echo "build-web: unknown option '$1' (see --help)" >&2; exit 2 ;;
esac
source scripts/apt_packages.sh
install_missing_packages build-web cmake make emscripten
# Debian's emcc runs its JavaScript tools with the machine's node, which may not search Debian's own
# module folder (where acorn lives).
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
jobs="${JOBS:-$(nproc)}"

emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DINTRO_PLATFORM=web -DINTRO_BUILD_TESTS=OFF \
  -DINTRO_BUILD_TOOLS=OFF -DINTRO_BUILD_BENCH=OFF >/dev/null
cmake --build build-web -j "$jobs" --target intro
cp build-web/intro/intro.js build-web/intro/intro.wasm intro/platform/web/index.html build-web/
wasm=$(stat -c %s build-web/intro.wasm)
js=$(stat -c %s build-web/intro.js)
packed=$(cat build-web/intro.wasm build-web/intro.js | gzip -9 | wc -c)
echo "build-web: build-web/index.html, intro.js ($js bytes), intro.wasm ($wasm bytes); wasm + js gzip-compressed: $packed bytes"
