#!/usr/bin/env bash
# web_release_test.sh INTRO_CAPTURE INTRO_KIT RELEASE_WEB TITLE [MOD_RELEASE_WEB]: the released web/ in
# headless Chromium (the page titled by its kit, the show as web_page_test.mjs checks it, and its frame
# at a song time showing the test kit's text as intro-kit preview's frame at that song time does), then
# the same page with a kit whose module is 12 MB, and with its kit damaged; with MOD_RELEASE_WEB, a MOD
# kit's released page, and its kit beside the XM page's program. Exits 77 (skipped) when node or
# Chromium is missing.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
capture="$1" tool="$2" web="$3" title="$4" mod_web="${5:-}"
for tool_name in node chromium; do
  command -v "$tool_name" >/dev/null 2>&1 || { echo "web_release_test: SKIPPED: $tool_name is not installed" >&2; exit 77; }
done
[ -f "$web/intro.kit" ] || { echo "web_release_test: FAILED: no release page at $web" >&2; exit 1; }
work="$(mktemp -d /tmp/web-release.XXXXXX)"
trap 'rm -rf "$work"' EXIT
# The frame the page draws at song time 17.5 s: the kit's first two lines stand, the background moves.
bash "$root/tests/web/web_page_test.sh" "$capture" "$web" "$title" 17500 "$work/frame.png" || exit 1
# The page knows the song time of its frame to the millisecond: every text pixel is where the preview has it.
python3 "$here/frame_compare.py" --tool "$tool" --capture "$capture" --shot "$work/frame.png" \
  --song-ms "$(cat "$work/frame.png.song_ms")" --matched 0.95 || exit 1
mkdir -p "$work/big" "$work/page"
python3 "$here/make_big_module.py" --megabytes 12 --output "$work/big/music.xm" || exit 1
"$tool" pack "$work/big" -o "$work/page/intro.kit" 2>/dev/null || { echo "web_release_test: FAILED: pack" >&2; exit 1; }
cp "$web/index.html" "$web/intro.js" "$work/page/"
# The released page with its kit damaged in the middle of the compressed data.
mkdir -p "$work/damaged"
cp "$web/index.html" "$web/intro.js" "$work/damaged/"
python3 - "$web/intro.kit" "$work/damaged/intro.kit" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) // 2] ^= 0x55
open(sys.argv[2], "wb").write(data)
PY
mod_pages=()
if [ -n "$mod_web" ] && [ -f "$mod_web/intro.kit" ]; then
  mkdir -p "$work/refusing"
  cp "$web/index.html" "$web/intro.js" "$mod_web/intro.kit" "$mod_web/intro.kit.js" "$work/refusing/"
  mod_pages=("$mod_web" "$work/refusing")
elif [ -n "$mod_web" ]; then
  echo "web_release_test: no MOD kit's release at $mod_web (the corpus): its page is left out" >&2
fi
node "$here/big_module_page.mjs" "$work/page" "$work/damaged" "${mod_pages[@]}"
