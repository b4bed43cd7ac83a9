#!/usr/bin/env bash
# fuzz-coverage.sh -- the source coverage of intro/music reached by the fuzz corpus that
# scripts/fuzz.sh has gathered (build-fuzz/fuzz-work): both targets built with clang's source-based
# coverage, run once over every input, and reported per file with llvm-cov.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/apt_packages.sh
install_missing_packages fuzz-coverage clang libclang-rt-14-dev llvm
jobs="${FUZZ_JOBS:-$(nproc)}"
build=build-fuzz-coverage
work=build-fuzz/fuzz-work
[ -d "$work/corpus" ] || { echo "fuzz-coverage: no corpus yet; run scripts/fuzz.sh first" >&2; exit 1; }

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_FUZZ=ON -DINTRO_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_load fuzz_render >/dev/null
rm -f "$build"/*.profraw
for target in load render; do
  LLVM_PROFILE_FILE="$build/$target.profraw" "$build/tests/fuzz/fuzz_$target" -runs=0 \
    "$work/corpus/$target" "$work/seeds/$target" >/dev/null 2>&1
done
llvm-profdata merge -sparse "$build"/*.profraw -o "$build/fuzz.profdata"
llvm-cov report "$build/tests/fuzz/fuzz_render" -object "$build/tests/fuzz/fuzz_load" \
  -instr-profile="$build/fuzz.profdata" intro/music/*.cpp
