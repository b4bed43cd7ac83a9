#!/usr/bin/env bash
# Builds the intro as a web page with Debian's emscripten: build-web/index.html with intro.js beside
# it (the wasm, the module and the picture inside), a static folder that runs from any web server or
# straight from the file system.
# With --tools it builds instead xm2wav and intro-capture for node into build-wasm-tools/ (run them
# with `node --no-experimental-fetch build-wasm-tools/tools/xm2wav/xm2wav.js ...`). Installs
# emscripten when it is missing (Debian 12). Prints the page's size, gzip-compressed as served.
set -euo pipefail
cd "$(dirname "$0")/.."
what=page
case "${1:-}" in
  -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  --tools) what=tools ;;
  "") ;;
  *) echo "build-web: unknown option '$1' (see --help)" >&2; exit 2 ;;
esac
source scripts/lib/apt_packages.sh
# node-terser and zopfli make the page's files small (intro/platform/web/web_pack.mjs).
install_missing_packages build-web cmake make emscripten libstb-dev node-terser zopfli
# Debian's emcc runs its JavaScript tools with the machine's node, which may not search Debian's own
# module folder (where acorn lives).
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
jobs="${JOBS:-$(nproc)}"

if [ "$what" = tools ]; then
  # The headless backend and the tools, every object built for threads (the audio thread).
  emcmake cmake -S . -B build-wasm-tools -DCMAKE_BUILD_TYPE=Release -DINTRO_PLATFORM=headless -DINTRO_BUILD_TESTS=OFF \
    -DINTRO_BUILD_BENCH=OFF >/dev/null
  cmake --build build-wasm-tools -j "$jobs" --target xm2wav intro-capture
  echo "build-web: build-wasm-tools/tools/xm2wav/xm2wav.js, build-wasm-tools/tools/capture/intro-capture.js"
  exit 0
fi
# WEB_BUILD_DIR names another build folder (the release script builds one per kit); INTRO_KIT and
# INTRO_PLAYBACK, when set, go to the build's CMake.
out="${WEB_BUILD_DIR:-build-web}"
options=()
[ -n "${INTRO_KIT:-}" ] && options+=("-DINTRO_KIT=$INTRO_KIT")
[ -n "${INTRO_PLAYBACK:-}" ] && options+=("-DINTRO_PLAYBACK=$INTRO_PLAYBACK")
kit_tool="${INTRO_KIT_TOOL:-$PWD/build/kit-tool/tools/kit/intro-kit}"
[ -x "$kit_tool" ] && options+=("-DINTRO_KIT_TOOL=$kit_tool")
# Size-optimised like the Windows programs, the whole program at once (link-time optimisation drops
# what the page never calls): the page's download is what a visitor waits for.
emcmake cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-Oz -flto -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELEASE="-Oz -flto -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS_RELEASE="-flto" -DINTRO_PLATFORM=web \
  -DINTRO_BUILD_TESTS=OFF -DINTRO_BUILD_TOOLS=OFF -DINTRO_BUILD_BENCH=OFF "${options[@]}" >/dev/null
cmake --build "$out" -j "$jobs" --target intro
rm -f "$out/intro.wasm"
cp "$out/intro/intro.js" "$out/"
node intro/platform/web/web_pack.mjs page intro/platform/web/index.html "$out/index.html"
js=$(stat -c %s "$out/intro.js")
page=$(stat -c %s "$out/index.html")
packed=$(cat "$out/index.html" "$out/intro.js" | gzip -9 | wc -c)
echo "build-web: $out/index.html ($page bytes), intro.js ($js bytes, the wasm inside); gzip-compressed: $packed bytes"
