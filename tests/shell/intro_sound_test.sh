#!/usr/bin/env bash
# Runs the real intro on a virtual 1920 x 1080 X screen with a PulseAudio null sink of its own, twice:
# - with sound: the picture is 1200 x 900 at (360, 90), scaled by whole pixels with black around
#   (tests/windows/check_picture.py); the sink's output, recorded for 25 s, holds xm2wav's render of
#   the module sample for sample (tests/windows/compare_sound.py: no hole over 1 ms, drift under
#   20 ms, 20 s heard);
# - without a sound device (SDL finds no audio driver): the show runs all the same, its picture lit,
#   scaled and moving, and the program says once on stderr that there is no sound.
# Both times the first Escape keeps it running and the second ends it with exit code 0.
# Usage: intro_sound_test.sh path/to/intro path/to/xm2wav module.xm playback [window title]
# (module.xm and playback: what the program embeds and how it plays it)
# Exits 77 (skipped) when PulseAudio or its recorder is missing.
set -uo pipefail

usage="usage: intro_sound_test.sh path/to/intro path/to/xm2wav module.xm playback [window title]"
intro=${1:?$usage}
xm2wav=${2:?$usage}
module=${3:?$usage}
playback=${4:?$usage}
title=${5:-Cracked by TEAM ZARVO}
here="$(cd "$(dirname "$0")" && pwd)"
checks="$here/../windows"
# shellcheck source-path=SCRIPTDIR source=support/x_screen.sh
. "$here/support/x_screen.sh"
title_pattern=$(title_pattern_of "$title")
for tool in pulseaudio parecord; do
  command -v "$tool" >/dev/null || { echo "sound: SKIPPED: $tool is missing (bash scripts/setup.sh installs it)" >&2; exit 77; }
done
for tool in Xvfb xdotool import convert compare; do
  command -v "$tool" >/dev/null || { echo "sound: $tool is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }
done
python_numpy=python3
[ -x /usr/bin/python3 ] && python_numpy=/usr/bin/python3

work=$(mktemp -d)
xvfb_pid=""
intro_pid=""
record_pid=""
pulse_pid=""
export XDG_RUNTIME_DIR="$work/runtime"
export HOME="$work/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
cleanup() {
  [ -n "$intro_pid" ] && kill "$intro_pid" 2>/dev/null
  [ -n "$record_pid" ] && kill "$record_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  pulseaudio -k 2>/dev/null
  for _ in $(seq 50); do
    [ -n "$pulse_pid" ] && kill -0 "$pulse_pid" 2>/dev/null || break
    sleep 0.1
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
phase="set-up"
fail() {
  echo "sound: FAILED ($phase): $*" >&2
  [ -s "$work/intro.log" ] && sed 's/^/intro: /' "$work/intro.log" >&2
  exit 1
}

start_xvfb 1920x1080x24
pulseaudio -D -n --exit-idle-time=-1 --load=module-null-sink --load=module-native-protocol-unix \
  >"$work/pulse.log" 2>&1 || fail "PulseAudio did not start: $(cat "$work/pulse.log")"
pulse_pid="$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null)"
"$xm2wav" --playback "$playback" --seconds 40 "$module" "$work/render.wav" >/dev/null 2>"$work/xm2wav.log" ||
  fail "xm2wav could not render $module: $(cat "$work/xm2wav.log")"

# run_show AUDIO_DRIVER SECONDS: starts the intro, waits for its window and the fade-in, checks the
# picture and that it moves, keeps it running until SECONDS after the window appeared (the
# recording, when one runs, stops then), then the two Escapes and exit code 0.
run_show() {
  local window="" shown=0 appeared
  start_intro "$title_pattern" "$title" env SDL_AUDIODRIVER="$1" "$intro"
  appeared=$SECONDS
  sleep 14
  kill -0 "$intro_pid" 2>/dev/null || fail "the intro ended during the fade-in"
  import -window root "$work/screen.png" 2>/dev/null || fail "no screenshot"
  "$python_numpy" "$checks/check_picture.py" "$work/screen.png" >"$work/check.log" 2>&1 ||
    fail "the picture on the 1920 x 1080 screen is wrong: $(cat "$work/check.log")"
  grep -q "picture 1200 x 900 at (360, 90)" "$work/check.log" || fail "not 1200 x 900 at (360, 90): $(cat "$work/check.log")"
  sleep 1
  import -window root "$work/later.png" 2>/dev/null || fail "no screenshot"
  [ "$(compare -metric AE "$work/screen.png" "$work/later.png" null: 2>&1)" != 0 ] ||
    fail "the picture has not moved in a second: the show stands still"
  [ $((SECONDS - appeared)) -lt "$2" ] && sleep $(($2 - (SECONDS - appeared)))
  if [ -n "$record_pid" ]; then
    kill "$record_pid" 2>/dev/null
    wait "$record_pid" 2>/dev/null
    record_pid=""
  fi
  two_escapes "$window"
}

phase="with sound"
# A short latency: the sound server renders little ahead, so mixing a new stream into what it
# has rendered already (which the recording has had) loses only milliseconds of its start.
parecord -d null.monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 >"$work/recording.raw" 2>"$work/parecord.log" &
record_pid=$!
run_show pulseaudio 25
"$python_numpy" "$checks/compare_sound.py" "$work/render.wav" "$work/recording.raw" >"$work/sound.log" 2>&1 ||
  fail "the recorded sound is not the song's: $(cat "$work/sound.log")"
echo "sound: $(head -n1 "$work/check.log")" >&2
echo "sound: $(head -n1 "$work/sound.log")" >&2

phase="no sound device"
run_show none 0
said=$(grep -c "^intro: no sound device: the show runs silently$" "$work/intro.log")
[ "$said" = 1 ] || fail "the program said $said times that there is no sound, not once"
echo "sound: without a sound device the show ran silently and said so once" >&2
