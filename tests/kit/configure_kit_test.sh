#!/usr/bin/env bash
# configure_kit_test.sh SOURCE WORK INTRO_KIT: -DINTRO_KIT at configure time checks the kit with
# intro-kit: a bad kit is refused with its FILE:LINE:COL message, in the native build and in the
# 32-bit Windows cross build (when mingw is here); a good one is taken. Configures only, builds nothing.
set -uo pipefail
source_dir="$1" work="$2" tool="$3"
fail() { echo "configure_kit_test: FAILED: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
cp -r "$source_dir/tests/kit/testkit" "$work/kit"
printf 'Kit\tTest\n' > "$work/kit/title.txt"
configure() {  # configure BUILD [OPTIONS...]: the output in BUILD.log, the exit code returned
  local build="$1"
  shift
  cmake -S "$source_dir" -B "$work/$build" -DINTRO_KIT="$work/kit" -DINTRO_KIT_TOOL="$tool" \
    -DINTRO_BUILD_TESTS=OFF -DINTRO_BUILD_TOOLS=OFF -DINTRO_BUILD_BENCH=OFF "$@" >"$work/$build.log" 2>&1
}
builds=(native)
command -v i686-w64-mingw32-g++ >/dev/null 2>&1 && builds+=(win32) ||
  echo "configure_kit_test: the Windows cross build case is left out (no i686-w64-mingw32-g++)" >&2
for build in "${builds[@]}"; do
  options=()
  [ "$build" = win32 ] && options=(-DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-mingw-i686.cmake")
  configure "$build" "${options[@]}" && fail "$build: the configure step took a kit whose title has a tab"
  tr -s ' \n' ' ' <"$work/$build.log" | grep -q "title.txt:1:4: the byte 0x09 is not printable ASCII" ||
    fail "$build: refused without the message: $(cat "$work/$build.log")"
  echo "configure_kit_test: $build: the bad kit is refused with its message"
done
printf 'Kit Test\n' > "$work/kit/title.txt"
configure native-good || fail "a good kit was refused: $(cat "$work/native-good.log")"
[ -s "$work/native-good/intro/data/generated/show.kit" ] || fail "no kit file packed for the good kit"
echo "configure_kit_test: the good kit is packed"
