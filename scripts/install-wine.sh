#!/usr/bin/env bash
# Installs what the Windows smoke test needs to run intro.exe on Debian 12: Wine with its 32-bit
# part (which needs the i386 architecture), PulseAudio for a null sound sink, Xvfb, xdotool and
# ImageMagick for the screen. Run as root or with sudo.
set -euo pipefail

packages=(wine wine32 wine64 pulseaudio xvfb xdotool imagemagick)
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do
  installed "$p" || installed "$p:i386" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
echo "install-wine: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo_cmd dpkg --add-architecture i386
fi
$sudo_cmd apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
