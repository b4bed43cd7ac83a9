#!/usr/bin/env bash
# wine_smoke.sh [EXE]: runs the 32-bit intro.exe under Wine on Xvfb screens of 400 x 300, 1024 x 768
# and 1920 x 1080 (full screen), on 1024 x 768 with exclusive full screen refused (the windowed
# display), and on 1024 x 768 with the surfaces lost a while after the start (as after Alt+Tab), one
# after another in one Wine prefix, with a PulseAudio null sink. The last two put a stand-in
# ddraw.dll (stand_in_ddraw.cpp) beside the program. Each run checks that after the fade-in the
# picture is lit, centred, 4:3, at least half the screen high, scaled by whole pixels and black
# around (check_picture.py) and still moving a second later, that the first Escape keeps the program
# running and the second ends it with exit code 0; first, that the program is at most 128 KiB.
# Without EXE it brings build-win32/intro.exe up to date; with EXE (a program with a kit attached)
# the size is not checked and WINE_SMOKE_TITLE names the window to wait for (default the show's own). WINE_SMOKE_RUNS picks runs by name
# (default "full-400x300 full-1024x768 full-1920x1080 window-1024x768 lost-1024x768"); WINE_SMOKE_KEEP=DIR keeps each run's screenshots and output there.
# Exits 77 (skipped) when Wine, Xvfb, PulseAudio, the screen tools or the cross compiler are missing.
set -uo pipefail

SKIP=77
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
exe="${1:-}"
fade_wait="${WINE_SMOKE_FADE_WAIT:-16}"
title="${WINE_SMOKE_TITLE:-Cracked by TEAM ZARVO}"
# xdotool matches a regular expression: the title's own characters are taken as they are.
title_pattern="^$(printf '%s' "$title" | sed 's/[][\\.*^$(){}?+|/]/\\&/g')\$"
runs="${WINE_SMOKE_RUNS:-full-400x300 full-1024x768 full-1920x1080 window-1024x768 lost-1024x768}"

say() { echo "wine_smoke: $*" >&2; }
fail() { say "FAILED ($run): $*"; exit 1; }
run="set-up"

missing=()
for tool in wine wineserver wineboot Xvfb pulseaudio xdotool import convert compare python3 i686-w64-mingw32-g++; do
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
  [ -f "$exe" ] || fail "no executable at $exe"
  # The i686 program, with the show's own kit inside, stays within 128 KiB.
  exe_bytes="$(stat -c %s "$exe")"
  [ "$exe_bytes" -le $((128 * 1024)) ] || fail "$exe is $exe_bytes bytes, over 128 KiB"
fi
[ -f "$exe" ] || fail "no executable at $exe"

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
stop_screen() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
}
cleanup() {
  [ -n "$intro_pid" ] && kill "$intro_pid" 2>/dev/null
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

start_screen() {  # start_screen WxH
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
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

started=$SECONDS
for run in $runs; do
  kind="${run%%-*}"
  screen="${run#*-}"
  run_started=$SECONDS
  start_screen "$screen"
  if [ ! -d "$WINEPREFIX" ]; then
    say "creating the Wine prefix"
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >"$work/wineboot.log" 2>&1
    wineserver -w
    say "prefix ready after $((SECONDS - started)) s"
  fi
  rm -f "$work/stand-in.log"
  case "$kind" in
    full) program="$work/full/intro.exe"; export STAND_IN_DDRAW="" ;;
    window) program="$work/stand-in/intro.exe"; export STAND_IN_DDRAW=refuse-exclusive ;;
    lost) program="$work/stand-in/intro.exe"; export STAND_IN_DDRAW=lose-surfaces ;;
    *) fail "unknown kind of run" ;;
  esac
  if [ "$kind" = full ]; then
    export WINEDLLOVERRIDES="mscoree,mshtml="
  else
    export WINEDLLOVERRIDES="mscoree,mshtml=;ddraw=n,b"
    export STAND_IN_DDRAW_LOG="Z:${work//\//\\}\\stand-in.log"
  fi
  say "$run: screen $DISPLAY ($screen)"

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
  sleep "$fade_wait"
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
  stop_screen
  say "$run: passed, exit code 0, $((SECONDS - run_started)) s"
done
run="all"
say "passed after $((SECONDS - started)) s"
