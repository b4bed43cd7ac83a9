#!/usr/bin/env bash
# wine_smoke.sh [EXE]: runs the 32-bit intro.exe under Wine on a 400 x 300 x 24 Xvfb screen with a
# PulseAudio null sink, checks that the lit picture is on the screen after the fade-in and that two
# Escapes end the program with exit code 0. Without EXE it brings build-win32/intro.exe up to date
# and runs that. Exits 77 (skipped) when Wine, Xvfb, PulseAudio or the screen tools are missing.
set -uo pipefail

SKIP=77
root="$(cd "$(dirname "$0")/../.." && pwd)"
exe="${1:-}"
fade_wait="${WINE_SMOKE_FADE_WAIT:-16}"

say() { echo "wine_smoke: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

need_tools() {
  local missing=()
  for tool in wine wineserver wineboot Xvfb pulseaudio xdotool import convert; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  echo "${missing[*]}"
}

missing="$(need_tools)"
# Without 32-bit OpenGL, Wine's DirectDraw draws through a fallback that shows stale, partly black
# frames, so the picture could not be judged.
[ -e /usr/lib/i386-linux-gnu/libGL.so.1 ] || missing="${missing:+$missing }32-bit-OpenGL(libgl1:i386)"
if [ -n "$missing" ]; then
  say "SKIPPED: Wine or its helpers are not installed here (missing: $missing; scripts/install-wine.sh installs them)"
  exit $SKIP
fi

if [ -z "$exe" ]; then
  exe="$root/build-win32/intro.exe"
  JOBS="${JOBS:-4}" bash "$root/scripts/build-windows.sh" win32 >&2 || fail "the i686 cross build failed"
fi
[ -f "$exe" ] || fail "no executable at $exe"

work="$(mktemp -d /tmp/wine-smoke.XXXXXX)"
# Each run gets its own prefix, sound server and screen, so parallel runs do not meet.
export WINEPREFIX="$work/prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export XDG_RUNTIME_DIR="$work/runtime"
export HOME="$work/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"

xvfb_pid=""
pulse_pid=""
intro_pid=""
cleanup() {
  [ -n "$intro_pid" ] && kill "$intro_pid" 2>/dev/null
  # WINE_SMOKE_KEEP=DIR keeps the screenshot and the program's output for a look afterwards.
  [ -n "${WINE_SMOKE_KEEP:-}" ] && mkdir -p "$WINE_SMOKE_KEEP" && cp "$work"/*.png "$work"/*.log "$WINE_SMOKE_KEEP" 2>/dev/null
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  pulseaudio -k 2>/dev/null
  # The daemon writes into its runtime folder until it has gone.
  for _ in $(seq 50); do
    [ -n "$pulse_pid" ] && kill -0 "$pulse_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 400x300x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
exec 3>&-
say "screen $DISPLAY (400 x 300 x 24)"

pulseaudio -D -n --exit-idle-time=-1 --load=module-null-sink --load=module-native-protocol-unix \
  >"$work/pulse.log" 2>&1 || fail "PulseAudio did not start: $(cat "$work/pulse.log")"
pulse_pid="$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null)"

started=$SECONDS
say "creating the Wine prefix"
wineboot -i >"$work/wineboot.log" 2>&1
wineserver -w
say "prefix ready after $((SECONDS - started)) s"

wine "$exe" >"$work/intro.log" 2>&1 &
intro_pid=$!

window=""
for _ in $(seq 300); do
  window="$(xdotool search --name "Cracked by TEAM ZARVO" 2>/dev/null | head -n1)"
  [ -n "$window" ] && break
  kill -0 "$intro_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$window" ] || fail "the window \"Cracked by TEAM ZARVO\" did not appear: $(cat "$work/intro.log")"
say "window up after $((SECONDS - started)) s; waiting ${fade_wait} s for the fade-in"

sleep "$fade_wait"
kill -0 "$intro_pid" 2>/dev/null || fail "the program ended before the first Escape: $(cat "$work/intro.log")"
import -window root "$work/screen.png" 2>"$work/import.log" || fail "no screenshot: $(cat "$work/import.log")"
size="$(convert "$work/screen.png" -format '%w x %h' info:)"
mean="$(convert "$work/screen.png" -colorspace Gray -format '%[fx:int(mean*255*100)]' info:)"
lit="$(convert "$work/screen.png" -colorspace Gray -threshold 4% -format '%[fx:int(mean*1000)]' info:)"
say "screen $size, mean grey $((mean / 100)).$((mean % 100)) of 255, $((lit / 10)).$((lit % 10)) % of the pixels lit"
[ "$size" = "400 x 300" ] || fail "the screen is $size, not 400 x 300"
[ "$lit" -ge 100 ] || fail "the screen is black after the fade-in"
# The lit picture averages about 90; a screen still this dark has not finished fading in.
[ "$mean" -ge 3200 ] || fail "the screen is still dark after the fade-in"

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
wineserver -w
say "exit code $code after $((SECONDS - started)) s"
[ "$code" -eq 0 ] || fail "exit code $code, not 0: $(cat "$work/intro.log")"
say "passed"
