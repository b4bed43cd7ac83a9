#!/usr/bin/env bash
# released_frame_test.sh linux|wine PROGRAM TITLE INTRO_KIT INTRO_CAPTURE: a released program of the test
# kit on a virtual screen, its window titled TITLE, its picture 18 s after the window appeared compared
# with intro-kit preview's frame of the test kit 18 s into the show (frame_compare.py: the first two
# presentation lines, which stand from 17 s to 25 s; the program runs on the wall clock, so its song time
# is known to about half a second only). linux: the Linux program under Xvfb (intro_smoke_test.sh: the
# window covers the screen, the picture is lit, two Escapes). wine: the 32-bit exe under Wine on a
# 400 x 300 screen (wine_smoke.sh's full-400x300 run). Exits 77 (skipped) where the runner skips.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
kind="$1" program="$2" title="$3" tool="$4" capture="$5"
shot_at=18
work="$(mktemp -d /tmp/released-frame.XXXXXX)"
trap 'rm -rf "$work"' EXIT
case "$kind" in
  linux)
    SMOKE_SHOT="$work/shot.png" SMOKE_SHOT_AT=$shot_at bash "$root/tests/shell/intro_smoke_test.sh" "$program" "$title"
    ran=$?
    shot="$work/shot.png" ;;
  wine)
    WINE_SMOKE_RUNS=full-400x300 WINE_SMOKE_TITLE="$title" WINE_SMOKE_FADE_WAIT=$shot_at WINE_SMOKE_KEEP="$work/wine" \
      bash "$root/tests/windows/wine_smoke.sh" "$program"
    ran=$?
    shot="$work/wine/full-400x300.png" ;;
  *) echo "released_frame_test: the kind is linux or wine, not '$kind'" >&2; exit 2 ;;
esac
[ "$ran" -eq 0 ] || exit "$ran"
[ -f "$shot" ] || { echo "released_frame_test: FAILED: no screenshot of the program" >&2; exit 1; }
python3 "$here/frame_compare.py" --tool "$tool" --capture "$capture" --shot "$shot" --at $shot_at
