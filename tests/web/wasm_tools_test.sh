#!/usr/bin/env bash
# wasm_tools_test.sh XM2WAV INTRO_CAPTURE [CORPUS]: builds xm2wav and intro-capture for wasm
# (scripts/build-web.sh --tools), runs them under node beside the native XM2WAV and INTRO_CAPTURE
# and compares the bytes: a few seconds of music of the intro's module and of the corpus's real
# modules, and 300 frames of the show (trace, sound, pictures) with an Escape in them. Exits 77
# (skipped) when emscripten or node is missing.
set -uo pipefail

SKIP=77
root="$(cd "$(dirname "$0")/../.." && pwd)"
native_xm2wav="$1"
native_capture="$2"
corpus="${3:-}"

say() { echo "wasm_tools_test: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

for tool in emcmake em++ node; do
  command -v "$tool" >/dev/null 2>&1 || { say "SKIPPED: $tool is not installed (scripts/setup.sh installs emscripten)"; exit $SKIP; }
done
JOBS=2 bash "$root/scripts/build-web.sh" --tools >&2 || fail "the wasm build of the tools failed"
wasm_xm2wav="$root/build-wasm-tools/tools/xm2wav/xm2wav.js"
wasm_capture="$root/build-wasm-tools/tools/capture/intro-capture.js"
# Emscripten 3.1.6's loader reads the .wasm with fetch where node has one, which fails on a path.
node_run() { node --no-experimental-fetch "$@"; }

work="$(mktemp -d /tmp/wasm-tools.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# The same bytes from both builds, and something in them.
same() {
  local what="$1" native="$2" wasm="$3"
  [ -s "$native" ] || fail "$what: the native build wrote nothing"
  cmp -s "$native" "$wasm" || fail "$what: the wasm output differs from the native ($(cmp "$native" "$wasm" 2>&1 | head -1))"
  say "same bytes: $what ($(stat -c %s "$native") bytes)"
}

modules=("$root/intro/data/music.xm")
[ -n "$corpus" ] && [ -d "$corpus/real" ] && modules+=("$corpus"/real/*.xm)
for module in "${modules[@]}"; do
  name="$(basename "$module" .xm)"
  "$native_xm2wav" -q --seconds 4 "$module" "$work/$name.native.wav" || fail "native xm2wav $name"
  node_run "$wasm_xm2wav" -q --seconds 4 "$module" "$work/$name.wasm.wav" || fail "wasm xm2wav $name"
  same "xm2wav, 4 s of $name" "$work/$name.native.wav" "$work/$name.wasm.wav"
done

# 300 frames at 60 frames/s: fade-in, the Escape at 3 s, fade-out; stills before and after it.
capture_args=(-q --seconds 5 --escape-at 3 --at 0.5,2.9,4.5)
"$native_capture" "${capture_args[@]}" --trace "$work/native.csv" --out "$work/native.wav" --png "$work/native" ||
  fail "native intro-capture"
node_run "$wasm_capture" "${capture_args[@]}" --trace "$work/wasm.csv" --out "$work/wasm.wav" --png "$work/wasm" ||
  fail "wasm intro-capture"
frames=$(grep -c '^[0-9]' "$work/native.csv")
[ "$frames" -eq 300 ] || fail "the native trace has $frames frames, not 300"
grep -q '^[0-9]*,[^,]*,2,' "$work/native.csv" || fail "the trace never reaches the fade-out"
same "intro-capture trace of $frames frames" "$work/native.csv" "$work/wasm.csv"
same "intro-capture sound" "$work/native.wav" "$work/wasm.wav"
for still in "$work"/native/*.png; do
  same "intro-capture still $(basename "$still")" "$still" "$work/wasm/$(basename "$still")"
done
[ "$(ls "$work"/native/*.png | wc -l)" -eq 3 ] || fail "not 3 stills"
say "PASSED"
