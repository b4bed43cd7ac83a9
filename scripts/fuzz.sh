#!/usr/bin/env bash
# fuzz.sh [SECONDS] -- builds the libFuzzer targets (clang, with the address and undefined-behaviour
# sanitizers) and runs them side by side for SECONDS (default 60) over the committed seeds, the
# committed findings, the intro's own module and the shared corpus, on FUZZ_JOBS cores (default:
# all). fuzz_load loads modules; fuzz_render loads and renders them offline, its first input byte
# picking the playback mode, the rate, the mixer's lanes and whether the module goes through a
# file; fuzz_mix builds voices over one sample from its input (loops, positions near their ends,
# speeds near the step count's rounding, ramps) and checks the mixer against the plain reference
# call after call, every voice staying inside its loop; fuzz_mod and fuzz_s3m run the MOD and S3M
# loaders on their own and play what they load in the format's mode; fuzz_kit reads kit files and
# kit pictures (its first input byte picks which) and checks each is read whole or refused in one
# line. The targets share the cores and the time. FUZZ_TARGETS (default "load render mix mod s3m
# kit") picks some. Exits non-zero with the
# reproducer's path (and a minimized copy) on a crash, a leak, a timeout (an input over 10 s; the
# render target itself aborts on a block over 1 s) or memory beyond the bound (the targets abort
# when the loader holds more than 64 MiB + 8 x the module's size). The working corpus stays in
# build-fuzz/fuzz-work, so that later runs go on from it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
source scripts/lib/apt_packages.sh
install_missing_packages fuzz clang libclang-rt-14-dev cmake
jobs="${FUZZ_JOBS:-$(nproc)}"
build=build-fuzz
corpus="${INTRO_CORPUS_DIR:-$PWD/../shared/corpus}"
max_len=131072  # inputs up to 128 KiB; larger modules are left out of the seeds
work="$build/fuzz-work"

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_FUZZ=ON \
  -DINTRO_SANITIZE=address,undefined -DINTRO_BUILD_BENCH=OFF -DINTRO_CORPUS_DIR="$corpus" >/dev/null
read -r -a targets <<<"${FUZZ_TARGETS:-load render mix mod s3m kit}"
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}" intro-kit >/dev/null

# Seeds: every module small enough, as they are for the loader and behind four first bytes (all
# eight rates, both lanes and both ways in between them) for the renderer.
rm -rf "$work/seeds"
mkdir -p "$work/seeds/load" "$work/seeds/render" "$work/seeds/mix" "$work/seeds/mod" "$work/seeds/s3m"
for module in tests/fuzz/seeds/*.xm intro/data/music.xm "$corpus"/*/*.xm "$corpus"/*/*.mod "$corpus"/*/*.s3m; do
  [ -f "$module" ] && [ "$(stat -c %s "$module")" -lt "$max_len" ] || continue
  name="$(basename "$(dirname "$module")")_$(basename "$module")"
  cp "$module" "$work/seeds/load/$name"
  case "$module" in
    *.mod) cp "$module" "$work/seeds/mod/$name" ;;
    *.s3m) cp "$module" "$work/seeds/s3m/$name" ;;
  esac
  for first in 00 19 0a 17 04 1d 0e 13; do
    { printf "\\x$first"; cat "$module"; } > "$work/seeds/render/${first}_$name"
  done
done
cp tests/fuzz/regressions/load/* "$work/seeds/load/" 2>/dev/null || true
cp tests/fuzz/regressions/render/* "$work/seeds/render/" 2>/dev/null || true
cp tests/fuzz/regressions/mix/* "$work/seeds/mix/" 2>/dev/null || true
cp tests/fuzz/regressions/mod/* "$work/seeds/mod/" 2>/dev/null || true
cp tests/fuzz/regressions/s3m/* "$work/seeds/s3m/" 2>/dev/null || true
# The kit target's seeds: kit files (first byte 0) and pictures (first byte 1), the hostile ones too.
mkdir -p "$work/seeds/kit"
for kit in tests/kit/testkit kit; do
  "$build/tools/kit/intro-kit" pack "$kit" -o "$work/seeds/kit.tmp" 2>/dev/null &&
    { printf '\x00'; cat "$work/seeds/kit.tmp"; } > "$work/seeds/kit/kit_$(basename "$kit")"
done
rm -f "$work/seeds/kit.tmp"
for picture in kit/logo.png tests/kit/testkit/logo.png "$corpus"/hostile3/*.png; do
  [ -f "$picture" ] && { printf '\x01'; head -c "$max_len" "$picture"; } > "$work/seeds/kit/png_$(basename "$picture")"
done
cp tests/fuzz/regressions/kit/* "$work/seeds/kit/" 2>/dev/null || true

workers=$(( jobs / ${#targets[@]} ))
[ "$workers" -ge 1 ] || workers=1
declare -A pids
for target in "${targets[@]}"; do
  mkdir -p "$work/corpus/$target" "$work/artifacts/$target"
  rm -f "$work/artifacts/$target"/*
  fork=()
  [ "$workers" -gt 1 ] && fork=(-fork="$workers")
  # A kit file may state a content of up to 32 MiB and 64 KiB beside the module.
  limit=$(( 64 + 8 * max_len / 1048576 + 1 ))
  [ "$target" = kit ] && limit=100
  "$build/tests/fuzz/fuzz_$target" "$work/corpus/$target" "$work/seeds/$target" "${fork[@]}" \
    -max_total_time="$seconds" -timeout=10 -max_len="$max_len" -rss_limit_mb=4096 \
    -malloc_limit_mb="$limit" -artifact_prefix="$work/artifacts/$target/" \
    -print_final_stats=1 >"$work/$target.log" 2>&1 &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  status=0
  wait "${pids[$target]}" || status=$?
  stats="$(grep -E '^#[0-9]+' "$work/$target.log" | tail -1 || true)"
  runs="$(echo "$stats" | sed -E 's/^#([0-9]+).*/\1/')"
  cov="$(echo "$stats" | sed -nE 's/.*cov: ([0-9]+).*/\1/p')"
  echo "fuzz: $target: ${runs:-0} executions, ${cov:-?} coverage points (log: $work/$target.log)" >&2
  found=("$work/artifacts/$target"/*)
  if [ "$status" -ne 0 ] || [ -e "${found[0]}" ]; then
    failed=1
    echo "fuzz: $target FAILED (exit $status); see $work/$target.log" >&2
    for artifact in "${found[@]}"; do
      [ -e "$artifact" ] || continue
      "$build/tests/fuzz/fuzz_$target" -minimize_crash=1 -max_total_time=30 -runs=100000 \
        -exact_artifact_path="$artifact.min" "$artifact" >/dev/null 2>&1 || true
      minimized=""
      [ -s "$artifact.min" ] && minimized=" (minimized: $artifact.min)"
      echo "fuzz: reproducer: $artifact$minimized" >&2
      echo "fuzz: replay: $build/tests/fuzz/fuzz_$target $artifact; commit it to tests/fuzz/regressions/$target/" >&2
    done
  fi
done
exit "$failed"
