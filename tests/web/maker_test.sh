#!/usr/bin/env bash
# maker_test.sh INTRO_KIT INTRO_CAPTURE CORPUS_DIR: brings the web page and the intro maker up to date
# (scripts/build-web.sh) and runs maker_test.mjs on build-web/ in headless Chromium, with the test kit
# and a real module from the corpus, against the native intro-kit and intro-capture. Exits 77
# (skipped) when emscripten, node or Chromium is missing.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
kit_tool="$1" capture="$2" corpus="$3"

say() { echo "maker_test: $*" >&2; }
for tool in emcmake em++ node chromium python3; do
  command -v "$tool" >/dev/null 2>&1 || { say "SKIPPED: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done
module="$corpus/real/bomberclone_zb-tnt.xm"
[ -f "$module" ] || { say "SKIPPED: no module at $module (the test corpus)"; exit 77; }
JOBS=2 bash "$root/scripts/build-web.sh" >&2 || { say "FAILED: the web build failed"; exit 1; }
page="$root/build-web"
# What the maker's visitor downloads beside the show's own page: the maker and the kit tool.
packed=$(cat "$page/maker.html" "$page/kit-maker.js" | gzip -9 | wc -c)
say "maker.html + kit-maker.js: $packed bytes gzip-compressed (the show's intro.js besides)"
node "$here/maker_test.mjs" "$page" "$kit_tool" "$capture" "$root/tests/kit/testkit" "$module"
