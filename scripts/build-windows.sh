#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64 into build-win32/intro.exe (i686) and
# build-win64/intro.exe (x86-64): static, stripped, size-optimised, needing no DLL beyond Windows'
# own. Usage: build-windows.sh [win32|win64|all] (default all). Installs the cross compilers when
# they are missing (Debian 12). INTRO_KIT and INTRO_PLAYBACK, when set, go to the builds' CMake;
# WINDOWS_BUILD_PREFIX puts the build folders elsewhere (default build-, as in build-win32).
set -euo pipefail
cd "$(dirname "$0")/.."

which_builds="${1:-all}"
case "$which_builds" in
  win32) builds=(win32) ;;
  win64) builds=(win64) ;;
  all) builds=(win32 win64) ;;
  -h|--help)
    sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
    exit 0 ;;
  *) echo "build-windows: unknown build '$which_builds' (win32, win64 or all)" >&2; exit 2 ;;
esac
jobs="${JOBS:-$(nproc)}"
prefix="${WINDOWS_BUILD_PREFIX:-build-}"
options=()
[ -n "${INTRO_KIT:-}" ] && options+=("-DINTRO_KIT=$INTRO_KIT")
[ -n "${INTRO_PLAYBACK:-}" ] && options+=("-DINTRO_PLAYBACK=$INTRO_PLAYBACK")
# The intro-kit that packs the build's kit: INTRO_KIT_TOOL, else the one of build/ when it is there
# (else each build makes its own).
kit_tool="${INTRO_KIT_TOOL:-$PWD/build/kit-tool/tools/kit/intro-kit}"
[ -x "$kit_tool" ] && options+=("-DINTRO_KIT_TOOL=$kit_tool")

packages=(cmake make g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64)
source scripts/lib/apt_packages.sh
install_missing_packages build-windows "${packages[@]}"

# The DLLs every Windows has; anything else (libstdc++, libgcc, winpthread) would have to ship along.
system_dlls="^(kernel32|user32|gdi32|advapi32|msvcrt|ddraw|winmm|ntdll)\.dll$"

for build in "${builds[@]}"; do
  if [ "$build" = win32 ]; then
    toolchain=cmake/toolchain-mingw-i686.cmake
    objdump=i686-w64-mingw32-objdump
  else
    toolchain=cmake/toolchain-mingw-x86_64.cmake
    objdump=x86_64-w64-mingw32-objdump
  fi
  dir="$prefix$build"
  echo "build-windows: building $dir/intro.exe" >&2
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs" --target intro
  cp "$dir/intro/intro.exe" "$dir/intro.exe"

  dlls="$($objdump -p "$dir/intro.exe" | sed -n 's/^[[:space:]]*DLL Name: //p')"
  foreign="$(echo "$dlls" | tr 'A-Z' 'a-z' | grep -Ev "$system_dlls" || true)"
  if [ -n "$foreign" ]; then
    echo "build-windows: $dir/intro.exe needs DLLs that Windows does not have: $foreign" >&2
    exit 1
  fi
  bytes="$(stat -c %s "$dir/intro.exe")"
  echo "build-windows: $dir/intro.exe: $bytes bytes ($(( (bytes + 1023) / 1024 )) KiB), DLLs: $(echo $dlls)"
done
