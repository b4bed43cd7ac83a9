#!/usr/bin/env bash
# web_page_test.sh INTRO_CAPTURE [PAGE_DIR TITLE [SONG_MS FRAME.png]]: brings the web page up to date
# (scripts/build-web.sh) and runs web_page_test.mjs on it in headless Chromium, with the native song
# clock from INTRO_CAPTURE's trace as the reference; with PAGE_DIR, on that page as it is (a release's
# web/, its kit beside it, the show's own module in it), whose title must be TITLE; with SONG_MS, the
# page's first frame at that song time or later goes to FRAME.png. Exits 77 (skipped) when emscripten,
# node or Chromium is missing.
set -uo pipefail

SKIP=77
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
native_capture="$1"
page="${2:-}"
title="${3:-}"
frame_at="${4:-}"
frame_path="${5:-}"

say() { echo "web_page_test: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

for tool in emcmake em++ node chromium; do
  command -v "$tool" >/dev/null 2>&1 || { say "SKIPPED: $tool is not installed (scripts/setup.sh installs emscripten and chromium)"; exit $SKIP; }
done
if [ -z "$page" ]; then
  JOBS=2 bash "$root/scripts/build-web.sh" >&2 || fail "the web build failed"
  page="$root/build-web"
  # What a visitor downloads: the page and its program (the wasm, module and picture inside).
  packed=$(cat "$page/index.html" "$page/intro.js" | gzip -9 | wc -c)
  [ "$packed" -le 90000 ] || fail "index.html + intro.js are $packed bytes gzip-compressed, above 90000"
  say "index.html + intro.js: $packed bytes gzip-compressed (at most 90000)"
  # The page built from kit/ takes its title from kit/title.txt.
  title="$(head -n 1 "$root/kit/title.txt")"
fi

work="$(mktemp -d /tmp/web-page.XXXXXX)"
trap 'rm -rf "$work"' EXIT
# The native song clock for the first 12 s of sound (no Escape before then).
"$native_capture" -q --seconds 12 --escape-at 60 --trace "$work/native.csv" || fail "native intro-capture"
node "$here/web_page_test.mjs" "$page" "$work/native.csv" "$title" ${frame_at:+"$frame_at"} ${frame_path:+"$frame_path"}
