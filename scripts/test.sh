#!/usr/bin/env bash
# Installs what is missing, builds everything (the Windows program too) and runs every test: the main
# build with the Windows program under Wine, the music player under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, and a minute of fuzzing on two
# cores.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="${JOBS:-$(nproc)}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
bash scripts/install-wine.sh || echo "test: Wine could not be installed; the Windows smoke test will say so and be skipped" >&2
JOBS="$jobs" bash scripts/build-windows.sh
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DINTRO_SANITIZE=address,undefined -DINTRO_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L sanitize --timeout 900

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_SANITIZE=thread -DINTRO_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L tsan --timeout 900

FUZZ_JOBS=2 bash scripts/fuzz.sh 60
