#!/usr/bin/env bash
# wine_smoke.sh [EXE]: runs the 32-bit intro.exe under Wine on Xvfb screens of 400 x 300, 1024 x 768
# and 1920 x 1080 (full screen), on 1024 x 768 with exclusive full screen refused (the windowed
# display), on 1024 x 768 with the surfaces lost a while after the start (as after Alt+Tab), on a
# 16-bit 1024 x 768 screen, and on 1024 x 768 with no sound device, one after another in one Wine
# prefix, with a PulseAudio null sink. The window and lost runs put a stand-in ddraw.dll
# (stand_in_ddraw.cpp) beside the program. Each run checks that after the fade-in the picture is
# lit, centred, 4:3, at least half the screen high, scaled by whole pixels and black around
# (check_picture.py) and still moving a second later, that the first Escape keeps the program
# running and the second ends it with exit code 0; first, that the program is at most 128 KiB (with
# EXE, a program with a kit attached, the size is not checked and WINE_SMOKE_TITLE names its window).
# The full-screen 1024 x 768 run also records the sound server's output for 25 s and compares it
# with xm2wav's render of the module (compare_sound.py: no hole over 1 ms, drift under 20 ms, 20 s
# heard), and reads from /proc the CPU time of the program's main thread from 4 s to 16 s after its
# window appeared: at most 25 % of a core. The run without a sound device checks that the window's
# title says " - no sound". XM2WAV names xm2wav (default build/tools/xm2wav/xm2wav).
# Without EXE it brings build-win32/intro.exe up to date. WINE_SMOKE_RUNS picks runs by name
# (default "full-400x300 full-1024x768 full-1920x1080 window-1024x768 lost-1024x768 depth16-1024x768
# nosound-1024x768"); WINE_SMOKE_KEEP=DIR keeps each run's screenshots, recording and output there.
# Exits 77 (skipped) when Wine, Xvfb, PulseAudio, the screen tools or the cross compiler are missing.
set -uo pipefail

SKIP=77
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
exe="${1:-}"
fade_wait="${WINE_SMOKE_FADE_WAIT:-16}"
title="${WINE_SMOKE_TITLE:-Cracked by TEAM ZARVO}"
# xdotool matches a regular expression: the title's own characters are taken as they are.
title_pattern="^$(printf '%s' "$title" | sed 's/[][\\.*^$(){}?+|/]/\\&/g')"
runs="${WINE_SMOKE_RUNS:-full-400x300 full-1024x768 full-1920x1080 window-1024x768 lost-1024x768 depth16-1024x768 nosound-1024x768}"
xm2wav="${XM2WAV:-$root/build/tools/xm2wav/xm2wav}"
module="$root/kit/music.xm"
# The sound comparison needs numpy; Debian's own python3 has it (python3-numpy).
python_numpy=python3
[ -x /usr/bin/python3 ] && python_numpy=/usr/bin/python3

say() { echo "wine_smoke: $*" >&2; }
fail() { say "FAILED ($run): $*"; exit 1; }
run="set-up"

missing=()
for tool in wine wineserver wineboot Xvfb pulseaudio parecord xdotool import convert compare python3 i686-w64-mingw32-g++; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
# Without 32-bit OpenGL, Wine's DirectDraw draws through a fallback that shows stale, partly black
# frames, so the picture could not be judged.
[ -e /usr/lib/i386-linux-gnu/libGL.so.1 ] || missing+=("32-bit-OpenGL(libgl1:i386)")
if [ ${#missing[@]} -gt 0 ]; then
  say "SKIPPED: Wine or its helpers are not installed here (missing: ${missing[*]}; scripts/install-wine.sh and scripts/build-windows.sh install them)"
  exit $SKIP
fi

if [ -z "$exe" ]; then
  exe="$root/build-win32/intro.exe"
  JOBS="${JOBS:-4}" bash "$root/scripts/build-windows.sh" win32 >&2 || fail "the i686 cross build failed"
fi
[ -f "$exe" ] || fail "no executable at $exe"
# The i686 program, with the show's own kit inside, stays within 128 KiB.
if [ -z "${1:-}" ]; then
  exe_bytes="$(stat -c %s "$exe")"
  [ "$exe_bytes" -le $((128 * 1024)) ] || fail "$exe is $exe_bytes bytes, over 128 KiB"
fi

work="$(mktemp -d /tmp/wine-smoke.XXXXXX)"
# Each test run gets its own prefix, sound server and screens, so parallel runs do not meet.
export WINEPREFIX="$work/prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export XDG_RUNTIME_DIR="$work/runtime"
export HOME="$work/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" "$work/full" "$work/stand-in"
chmod 700 "$XDG_RUNTIME_DIR"

xvfb_pid=""
pulse_pid=""
intro_pid=""
record_pid=""
stop_screen() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
}
cleanup() {
  [ -n "$intro_pid" ] && kill "$intro_pid" 2>/dev/null
  [ -n "$record_pid" ] && kill "$record_pid" 2>/dev/null
  stop_screen
  pulseaudio -k 2>/dev/null
  # The daemon writes into its runtime folder until it has gone.
  for _ in $(seq 50); do
    [ -n "$pulse_pid" ] && kill -0 "$pulse_pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -rf "$work"
}
trap cleanup EXIT

keep() {  # keep FILE NAME: into WINE_SMOKE_KEEP when set
  [ -n "${WINE_SMOKE_KEEP:-}" ] && mkdir -p "$WINE_SMOKE_KEEP" && cp "$1" "$WINE_SMOKE_KEEP/$2" 2>/dev/null
  return 0
}

start_screen() {  # start_screen WxH [DEPTH]
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "${1}x${2:-24}" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n1 "$work/display")"
  : >"$work/display"
}

pulseaudio -D -n --exit-idle-time=-1 --load=module-null-sink --load=module-native-protocol-unix \
  >"$work/pulse.log" 2>&1 || fail "PulseAudio did not start: $(cat "$work/pulse.log")"
pulse_pid="$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null)"

# The stand-in ddraw.dll beside a second copy of the program.
cp "$exe" "$work/full/intro.exe"
cp "$exe" "$work/stand-in/intro.exe"
i686-w64-mingw32-g++ -O2 -Wall -shared -s -static-libgcc -o "$work/stand-in/ddraw.dll" \
  "$here/stand_in_ddraw.cpp" -Wl,--kill-at 2>"$work/ddraw-build.log" ||
  fail "the stand-in ddraw.dll did not build: $(cat "$work/ddraw-build.log")"

# The CPU time (user + system, in clock ticks) of the program's main thread: the Linux thread whose
# id is the process's, in the process Wine runs intro.exe in.
program_process() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(cat "$p/comm" 2>/dev/null)" = intro.exe ] && tr '\0' ' ' <"$p/cmdline" 2>/dev/null | grep -q "$work" &&
      { echo "${p#/proc/}"; return; }
  done
}
main_thread_ticks() {  # main_thread_ticks PID
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/task/$1/stat" 2>/dev/null
}

started=$SECONDS
for run in $runs; do
  kind="${run%%-*}"
  screen="${run#*-}"
  run_started=$SECONDS
  if [ "$kind" = depth16 ]; then start_screen "$screen" 16; else start_screen "$screen"; fi
  sound_check=0
  [ "$run" = full-1024x768 ] && sound_check=1
  if [ ! -d "$WINEPREFIX" ]; then
    say "creating the Wine prefix"
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >"$work/wineboot.log" 2>&1
    wineserver -w
    say "prefix ready after $((SECONDS - started)) s"
  fi
  rm -f "$work/stand-in.log"
  case "$kind" in
    full|depth16|nosound) program="$work/full/intro.exe"; export STAND_IN_DDRAW="" ;;
    window) program="$work/stand-in/intro.exe"; export STAND_IN_DDRAW=refuse-exclusive ;;
    lost) program="$work/stand-in/intro.exe"; export STAND_IN_DDRAW=lose-surfaces ;;
    *) fail "unknown kind of run" ;;
  esac
  if [ "$kind" = full ] || [ "$kind" = depth16 ]; then
    export WINEDLLOVERRIDES="mscoree,mshtml="
  elif [ "$kind" = nosound ]; then
    # No sound driver at all: Wine finds no wave output device.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winepulse.drv=d;winealsa.drv=d;wineoss.drv=d"
  else
    export WINEDLLOVERRIDES="mscoree,mshtml=;ddraw=n,b"
    export STAND_IN_DDRAW_LOG="Z:${work//\//\\}\\stand-in.log"
  fi
  say "$run: screen $DISPLAY ($screen)"

  if [ "$sound_check" = 1 ]; then
    # A short latency: the sound server renders little ahead, so mixing a new stream into what it
    # has rendered already (which the recording has had) loses only milliseconds of its start.
    parecord -d null.monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 >"$work/recording.raw" \
      2>"$work/parecord.log" &
    record_pid=$!
  fi
  wine "$program" >"$work/intro.log" 2>&1 &
  intro_pid=$!
  window=""
  for _ in $(seq 300); do
    window="$(xdotool search --name "$title_pattern" 2>/dev/null | head -n1)"
    [ -n "$window" ] && break
    kill -0 "$intro_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || fail "the window \"$title\" did not appear: $(cat "$work/intro.log")"
  window_at=$SECONDS
  if [ "$sound_check" = 1 ]; then
    sleep 4
    process="$(program_process)"
    [ -n "$process" ] || fail "no process runs intro.exe"
    ticks_before="$(main_thread_ticks "$process")"
    time_before="$(date +%s.%N)"
    sleep $((fade_wait - 4))
    ticks_after="$(main_thread_ticks "$process")"
    time_after="$(date +%s.%N)"
    cpu="$(awk -v a="$ticks_before" -v b="$ticks_after" -v t0="$time_before" -v t1="$time_after" -v hz="$(getconf CLK_TCK)" \
      'BEGIN { printf "%.1f", (b - a) / hz / (t1 - t0) * 100 }')"
    say "$run: the main thread used $cpu % of a core"
    awk -v c="$cpu" 'BEGIN { exit !(c <= 25) }' || fail "the main thread used $cpu % of a core, more than 25 %"
  else
    sleep "$fade_wait"
  fi
  kill -0 "$intro_pid" 2>/dev/null || fail "the program ended before the first Escape: $(cat "$work/intro.log")"
  import -window root "$work/screen.png" 2>"$work/import.log" || fail "no screenshot: $(cat "$work/import.log")"
  keep "$work/screen.png" "$run.png"
  sleep 1
  import -window root "$work/later.png" 2>"$work/import.log" || fail "no screenshot: $(cat "$work/import.log")"
  keep "$work/later.png" "$run-later.png"
  [ "$(compare -metric AE "$work/screen.png" "$work/later.png" null: 2>&1)" != 0 ] ||
    fail "the picture has not moved in a second: the show stands still"
  # Full screen covers the screen with the program's window; the windowed display's X window is
  # just the client area.
  geometry="$(xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/^ *Geometry: //p')"
  python3 "$here/check_picture.py" "$work/screen.png" >"$work/check.log" 2>&1
  checked=$?
  say "$(cat "$work/check.log" | tr '\n' ' ')window $geometry"
  [ "$checked" -eq 0 ] || fail "the picture on the $screen screen is wrong"
  scale=$(( ${screen%x*} / 400 < ${screen#*x} / 300 ? ${screen%x*} / 400 : ${screen#*x} / 300 ))
  if [ "$kind" = window ]; then
    [ "$geometry" = "$((400 * scale))x$((300 * scale))" ] || fail "the window's client area is $geometry, not $((400 * scale))x$((300 * scale))"
  else
    [ "$geometry" = "$screen" ] || fail "the full-screen window is $geometry, not $screen"
  fi

  if [ "$kind" = nosound ]; then
    window_title="$(xdotool getwindowname "$window" 2>/dev/null)"
    [ "$window_title" = "$title - no sound" ] || fail "the window's title is \"$window_title\", not the one saying there is no sound"
  fi
  if [ "$sound_check" = 1 ]; then
    # 25 s of the show's sound (the song starts a little after the window), then the recording stops.
    [ $((SECONDS - window_at)) -lt 25 ] && sleep $((25 - (SECONDS - window_at)))
    kill "$record_pid" 2>/dev/null
    wait "$record_pid" 2>/dev/null
    record_pid=""
    keep "$work/recording.raw" "$run.raw"
  fi

  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus --sync "$window" >/dev/null 2>&1
  xdotool key Escape
  sleep 2
  kill -0 "$intro_pid" 2>/dev/null || fail "the first Escape ended the program"
  xdotool key Escape
  for _ in $(seq 200); do
    kill -0 "$intro_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$intro_pid" 2>/dev/null && fail "the program did not end after the second Escape"
  wait "$intro_pid"
  code=$?
  intro_pid=""
  keep "$work/intro.log" "$run.log"
  if [ "$kind" = lost ]; then
    [ "$(tr '\n' ' ' <"$work/stand-in.log" 2>/dev/null)" = "lost restored " ] ||
      fail "the surfaces were not lost and restored once: $(cat "$work/stand-in.log" 2>/dev/null)"
  fi
  [ "$code" -eq 0 ] || fail "exit code $code, not 0: $(cat "$work/intro.log")"
  if [ "$sound_check" = 1 ]; then
    [ -x "$xm2wav" ] || fail "no xm2wav at $xm2wav to render the module with"
    "$xm2wav" --playback intro --seconds 40 "$module" "$work/render.wav" >/dev/null 2>"$work/xm2wav.log" ||
      fail "xm2wav could not render $module: $(cat "$work/xm2wav.log")"
    "$python_numpy" "$here/compare_sound.py" "$work/render.wav" "$work/recording.raw" >"$work/sound.log" 2>&1
    compared=$?
    say "$run: $(head -n 1 "$work/sound.log")"
    [ "$compared" -eq 0 ] || fail "the recorded sound is not the song's: $(cat "$work/sound.log")"
  fi
  stop_screen
  say "$run: passed, exit code 0, $((SECONDS - run_started)) s"
done
run="all"
say "passed after $((SECONDS - started)) s"
