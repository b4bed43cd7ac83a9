#!/usr/bin/env bash
# wasm_fx_test.sh: builds the effects' fast-path tests for wasm (scripts/build-web.sh --fx-tests:
# tests/fx's roundings, lens columns, light grid and line drawer tests, built with wasm SIMD as the
# page is) and runs them under node, where the effects take their wasm-only paths. Exits 77
# (skipped) when emscripten, node or GoogleTest's source is missing.
set -uo pipefail

SKIP=77
root="$(cd "$(dirname "$0")/../.." && pwd)"

say() { echo "wasm_fx_test: $*" >&2; }

for tool in emcmake em++ node; do
  command -v "$tool" >/dev/null 2>&1 || { say "SKIPPED: $tool is not installed (scripts/setup.sh installs emscripten)"; exit $SKIP; }
done
[ -f /usr/src/googletest/googletest/CMakeLists.txt ] ||
  { say "SKIPPED: no GoogleTest source in /usr/src/googletest (Debian: googletest)"; exit $SKIP; }
JOBS=2 bash "$root/scripts/build-web.sh" --fx-tests >&2 || { say "FAILED: the wasm build of the effects' tests failed"; exit 1; }
# Emscripten 3.1.6's loader reads the .wasm with fetch where node has one, which fails on a path.
# wasm has no AVX2 lanes: their cases would only say they are skipped.
node --no-experimental-fetch "$root/build-wasm-tools/tests/fx/fx_wasm_tests.js" --gtest_brief=1 --gtest_filter=-*/AVX2 "$@" ||
  { say "FAILED: the effects' tests under node"; exit 1; }
say "PASSED"
