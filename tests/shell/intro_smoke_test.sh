#!/usr/bin/env bash
# Runs the real intro on a virtual X screen with SDL's dummy audio driver: the window covers the
# screen and shows a picture, a first Escape keeps it running, a second ends it with exit code 0.
# Usage: intro_smoke_test.sh path/to/intro [window title] (default: Cracked by TEAM ZARVO)
# SMOKE_SHOT=FILE SMOKE_SHOT_AT=S: a screenshot S seconds after the window appeared goes to FILE
# (before the Escapes), for comparing the picture with the show's own frames.
set -uo pipefail

intro=${1:?usage: intro_smoke_test.sh path/to/intro [window title]}
title=${2:-Cracked by TEAM ZARVO}
# shellcheck source-path=SCRIPTDIR source=support/x_screen.sh
. "$(cd "$(dirname "$0")" && pwd)/support/x_screen.sh"
title_pattern=$(title_pattern_of "$title")
for tool in Xvfb xdotool xprop import convert; do
  command -v "$tool" >/dev/null || { echo "smoke: $tool is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
intro_pid=""
cleanup() {
  [ -n "$intro_pid" ] && kill "$intro_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "smoke: $*" >&2
  [ -s "$work/intro.log" ] && sed 's/^/intro: /' "$work/intro.log" >&2
  exit 1
}

start_xvfb 1024x768x24
export SDL_AUDIODRIVER=dummy

start_intro "$title_pattern" "$title" "$intro"
window_at=$(date +%s.%N)
xprop -id "$window" WM_CLASS | grep -q '"tovkDemo"' || fail "window class is not tovkDemo: $(xprop -id "$window" WM_CLASS)"

# The window covers the whole screen.
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$X" = 0 ] && [ "$Y" = 0 ] && [ "$WIDTH" = 1024 ] && [ "$HEIGHT" = 768 ] ||
  fail "window is at $X,$Y size ${WIDTH}x$HEIGHT, not the 1024x768 screen"

# The picture fades in from black: wait for a bright, many-coloured screen.
shown=0
for _ in $(seq 30); do
  import -window root "$work/screen.png" 2>/dev/null || fail "no screenshot"
  colours=$(convert "$work/screen.png" -format '%k' info:)
  brightest=$(convert "$work/screen.png" -colorspace Gray -format '%[fx:int(255*maxima)]' info:)
  if [ "$colours" -gt 16 ] && [ "$brightest" -gt 64 ]; then shown=1; break; fi
  kill -0 "$intro_pid" 2>/dev/null || fail "the intro ended during the fade-in"
  sleep 0.5
done
[ "$shown" = 1 ] || fail "the screen stayed dark or flat ($colours colours, brightest $brightest)"

if [ -n "${SMOKE_SHOT:-}" ]; then
  wait_s=$(awk -v at="${SMOKE_SHOT_AT:?SMOKE_SHOT needs SMOKE_SHOT_AT}" -v t0="$window_at" -v now="$(date +%s.%N)" \
    'BEGIN { w = at - (now - t0); print (w > 0 ? w : 0) }')
  sleep "$wait_s"
  kill -0 "$intro_pid" 2>/dev/null || fail "the intro ended before the screenshot at $SMOKE_SHOT_AT s"
  import -window root "$SMOKE_SHOT" 2>/dev/null || fail "no screenshot at $SMOKE_SHOT_AT s"
fi

two_escapes "$window"
echo "smoke: window filled the screen ($colours colours), first Escape kept it running, second ended it with 0"
