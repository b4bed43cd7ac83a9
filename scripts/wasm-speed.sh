#!/usr/bin/env bash
# Runs the same mixing and effects natively (the SSE2 loops) and as wasm under node, and prints what
# each took and the ratio: SECONDS of a module rendered to 16-bit stereo (default 600 s of the
# intro's own) and FRAMES frames of the presentation scene (default 1800). The two builds must make
# the same sound and pictures (their checksums are compared).
#
#   bash scripts/wasm-speed.sh [MODULE [SECONDS [FRAMES]]]
#
# Uses the Release build in build/ and builds build-wasm-bench/ with emscripten (JOBS jobs, default
# 4). Run it on a quiet machine; each side runs three times and the fastest run counts.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
module="${1:-intro/data/music.xm}"
seconds="${2:-600}"
frames="${3:-1800}"
jobs="${JOBS:-4}"
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

cmake --build build -j "$jobs" --target web_speed >/dev/null
emcmake cmake -S . -B build-wasm-bench -DCMAKE_BUILD_TYPE=Release -DINTRO_PLATFORM=headless -DINTRO_BUILD_TESTS=OFF \
  -DINTRO_BUILD_BENCH=ON >/dev/null
cmake --build build-wasm-bench -j "$jobs" --target web_speed >/dev/null

# The fastest of three runs: "MIXER_MS EFFECTS_MS SOUND_SUM PICTURE_SUM".
best() {
  local runs=()
  for _ in 1 2 3; do
    runs+=("$("$@" "$module" "$seconds" "$frames" | awk '{ printf "%s %s ", $2, $NF } END { print "" }')")
  done
  printf '%s\n' "${runs[@]}" | awk '{ if (NR == 1 || $1 < m) m = $1; if (NR == 1 || $3 < e) e = $3; s = $2; p = $4 }
                                    END { print m, e, s, p }'
}
native=($(best build/bench/web/web_speed))
wasm=($(best node --no-experimental-fetch build-wasm-bench/bench/web/web_speed.js))
[ "${native[2]}" = "${wasm[2]}" ] || { echo "wasm-speed: the wasm build's sound differs from the native build's" >&2; exit 1; }
[ "${native[3]}" = "${wasm[3]}" ] || { echo "wasm-speed: the wasm build's pictures differ from the native build's" >&2; exit 1; }
awk -v s="$seconds" -v f="$frames" -v nm="${native[0]}" -v ne="${native[1]}" -v wm="${wasm[0]}" -v we="${wasm[1]}" 'BEGIN {
  printf "mixer,   %s s of sound: native %8.1f ms, wasm %8.1f ms, wasm / native %.2f\n", s, nm, wm, wm / nm
  printf "effects, %s frames:    native %8.1f ms, wasm %8.1f ms, wasm / native %.2f (%.3f ms a frame in wasm)\n", f, ne, we, we / ne, we / f
}'
