#!/usr/bin/env bash
# Builds the intro as a web page with Debian's emscripten: build-web/index.html with intro.js beside
# it (the wasm, the module and the picture inside; it plays XM, the show's own module's format), a
# static folder that runs from any web server or straight from the file system, and
# intro-trackers.js, the same program playing MOD, S3M and IT as well (a kit's release puts it in
# its page as intro.js where the kit's module needs it); beside them maker.html, the intro maker,
# with kit-maker.js (intro-kit's checks, packing and release, built in build-kit-maker/;
# --kit-maker builds it alone) and the programs a release is made from, copied into templates/
# from the native and Windows builds where those are built.
# With --tools it builds instead xm2wav and intro-capture for node into build-wasm-tools/ (run them
# with `node --no-experimental-fetch build-wasm-tools/tools/xm2wav/xm2wav.js ...`). Installs
# emscripten when it is missing (Debian 12). Prints the page's sizes, gzip-compressed as served.
set -euo pipefail
cd "$(dirname "$0")/.."
what=page
case "${1:-}" in
  -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  --tools) what=tools ;;
  --kit-maker) what=kit-maker ;;
  "") ;;
  *) echo "build-web: unknown option '$1' (see --help)" >&2; exit 2 ;;
esac
source scripts/lib/apt_packages.sh
# node-terser and zopfli make the page's files small (intro/platform/web/web_pack.mjs).
install_missing_packages build-web cmake make emscripten libstb-dev zlib1g-dev libminizip-dev libzopfli-dev dpkg-dev \
  node-terser zopfli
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
# The kit maker: the kit tool's C++ with zlib, minizip and zopfli compiled from the Debian sources of
# the versions the native tool links (fetched once into build-wasm-deps/), so that it writes the
# native tool's bytes. Size-optimised as the page: 720 KB (310 KB gzip-compressed); -O3 makes it a
# third larger for 1.05 s of zopfli on a small kit instead of 0.8 s (a preview packs quickly anyway).
build_kit_maker() {
  source scripts/lib/debian_sources.sh
  local sources
  sources=$(fetch_debian_sources build-web build-wasm-deps zlib1g-dev libminizip-dev libzopfli-dev)
  mapfile -t sources <<<"$sources"
  emcmake cmake -S . -B build-kit-maker -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-Os -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELEASE="-Os -DNDEBUG" -DINTRO_KIT_TOOL_ONLY=ON -DINTRO_PLATFORM=web \
    -DINTRO_BUILD_TESTS=OFF -DINTRO_BUILD_BENCH=OFF "-DINTRO_ZLIB_SOURCE=${sources[0]}" \
    "-DINTRO_MINIZIP_SOURCE=${sources[1]}" "-DINTRO_ZOPFLI_SOURCE=${sources[2]}" >/dev/null
  cmake --build build-kit-maker -j "$jobs" --target kit-maker
  mkdir -p "$1"
  cp build-kit-maker/tools/kit/kit-maker.js "$1/"
  echo "build-web: $1/kit-maker.js ($(stat -c %s "$1/kit-maker.js") bytes, the wasm inside; gzip-compressed:" \
    "$(gzip -9 <"$1/kit-maker.js" | wc -c) bytes)"
}
if [ "$what" = kit-maker ]; then
  build_kit_maker "${WEB_BUILD_DIR:-build-web}"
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
cmake --build "$out" -j "$jobs" --target intro intro-trackers
rm -f "$out/intro.wasm"
cp "$out/intro/intro.js" "$out/intro/intro-trackers.js" "$out/"
node intro/platform/web/web_pack.mjs page intro/platform/web/index.html "$out/index.html"
page=$(stat -c %s "$out/index.html")
for program in intro intro-trackers; do
  js=$(stat -c %s "$out/$program.js")
  packed=$(cat "$out/index.html" "$out/$program.js" | gzip -9 | wc -c)
  echo "build-web: $out/index.html ($page bytes) with $program.js ($js bytes, the wasm inside):" \
    "$packed bytes gzip-compressed"
done
# The maker page's folder is the show's own (a release's page, built elsewhere, has no maker).
if [ -z "${WEB_BUILD_DIR:-}" ]; then
  build_kit_maker "$out"
  cp intro/platform/web/maker.html "$out/"
  # The page links to the maker only where this says it is beside it (a release's page says nothing).
  sed -i 's|</head>|<meta name="intro-maker" content="maker.html">\n</head>|' "$out/index.html"
  # The maker's release is made from the programs built once, as intro-kit release's is: the Linux
  # program and the two Windows programs, each copied when its build is there (the page is beside).
  rm -rf "$out/templates"
  mkdir -p "$out/templates"
  for pair in build/intro/intro:intro build-win32/intro.exe:intro.exe build-win64/intro.exe:intro-x64.exe; do
    from="${pair%%:*}" name="${pair##*:}"
    if [ -f "$from" ]; then cp "$from" "$out/templates/$name"
    else echo "build-web: no $from: the maker's releases need it (build it, then run this again)" >&2; fi
  done
  echo "build-web: $out/maker.html, templates/: $(cd "$out/templates" && echo *)"
fi
