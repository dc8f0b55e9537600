#!/usr/bin/env bash
# Installs what building and testing Rigloft needs on Debian, when missing.
#   setup-debian.sh            the native build and its tests
#   setup-debian.sh --windows  also the Windows cross build and the Wine tests
set -euo pipefail
packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev)
if [ "${1:-}" = "--windows" ]; then
  packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 xvfb imagemagick fonts-ipafont-gothic locales)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
# The message boxes are code page 932 texts; Wine shows them as such only
# under a Japanese locale.
if [ "${1:-}" = "--windows" ] && ! locale -a 2>/dev/null | grep -qi '^ja_JP.utf-\?8$'; then
  $sudo localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
