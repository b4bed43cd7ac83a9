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

# -DINTRO_MODULE: a module in place of the kit's music, checked by the player's loader like the kit's
# own; a file not named as a module is refused by name.
printf 'not a module at all' > "$work/song.mod"
configure module-bad -DINTRO_MODULE="$work/song.mod" && fail "INTRO_MODULE took a file that is no module"
tr -s ' \n' ' ' <"$work/module-bad.log" | grep -q "cannot play it.*is INTRO_MODULE $work/song.mod" ||
  fail "the bad INTRO_MODULE was refused without the loader's reason and its name: $(cat "$work/module-bad.log")"
cp "$source_dir/kit/music.xm" "$work/song.wav"
configure module-name -DINTRO_MODULE="$work/song.wav" && fail "INTRO_MODULE took a file named .wav"
tr -s ' \n' ' ' <"$work/module-name.log" | grep -q "a module is named .xm, .mod, .s3m or .it" ||
  fail "the .wav was refused without the reason: $(cat "$work/module-name.log")"
# The show's own module under another name: the kit's other files stay, the music is the module's.
cp "$source_dir/kit/music.xm" "$work/Song.XM"
configure module-good -DINTRO_MODULE="$work/Song.XM" || fail "a good INTRO_MODULE was refused: $(cat "$work/module-good.log")"
tr -s ' \n' ' ' <"$work/module-good.log" | grep -q "from the kit: [a-z., ]*texts.txt[a-z., ]*music.xm[a-z., ]*; from the show.s own kit: none" ||
  fail "the module's kit does not keep the kit's texts and take INTRO_MODULE as its music: $(cat "$work/module-good.log")"
echo "configure_kit_test: INTRO_MODULE is checked and packed as the kit's music"
