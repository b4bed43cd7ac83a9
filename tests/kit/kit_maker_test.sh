#!/usr/bin/env bash
# kit_maker_test.sh INTRO_KIT INTRO_PROGRAM [CORPUS]: brings the web build up to date (the page and
# kit-maker.js, scripts/build-web.sh), gathers the release templates (the Windows programs of
# build-win32/ and build-win64/, or the Linux program in their place where they are not built; the
# Linux program INTRO_PROGRAM; the page) and runs kit_maker_test.mjs: the kit maker's check, pack
# and release against the native INTRO_KIT's. Exits 77 (skipped) when emscripten or node is missing.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
tool="$1" program="$2" corpus="${3:-}"
say() { echo "kit_maker_test: $*" >&2; }
for command in emcmake node; do
  command -v "$command" >/dev/null 2>&1 || { say "SKIPPED: $command is not installed (scripts/setup.sh installs it)"; exit 77; }
done
JOBS=2 bash "$root/scripts/build-web.sh" >&2 || { say "FAILED: the web build (scripts/build-web.sh)"; exit 1; }

work="$(mktemp -d /tmp/kit-maker.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/templates/web" "$work/kits"
cp "$program" "$work/templates/intro"
for exe in intro.exe:build-win32 intro-x64.exe:build-win64; do
  if [ -f "$root/${exe#*:}/intro.exe" ]; then
    cp "$root/${exe#*:}/intro.exe" "$work/templates/${exe%%:*}"
  else
    say "${exe#*:}/intro.exe is not built: the Linux program stands in for ${exe%%:*}"
    cp "$program" "$work/templates/${exe%%:*}"
  fi
done
cp "$root/build-web/index.html" "$root/build-web/intro.js" "$root/build-web/intro-trackers.js" "$work/templates/web/"
# Emscripten 3.1.6's loader reads the .wasm with fetch where node has one.
node --no-experimental-fetch "$here/kit_maker_test.mjs" "$tool" "$root/build-web/kit-maker.js" "$work/templates" \
  "$work/kits" "$corpus"
