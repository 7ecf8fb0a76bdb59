#!/usr/bin/env bash
# Installs what building and testing kestrun needs on Debian 12 (run as root; a no-op when present).
set -euo pipefail
# --build-only: just what building and listing needs (the quick start).
packages=(cmake ninja-build g++ libgtest-dev googletest python3)
if [ "${1:-}" != "--build-only" ]; then
  packages+=(tmux time
             mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
             wine wine64 wine32:i386
             reglookup libregf-utils libhivex-bin
             clang libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "missing packages (run this script as root to install them): ${missing[*]}" >&2
  exit 1
fi
dpkg --print-foreign-architectures | grep -q i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
