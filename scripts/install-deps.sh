#!/usr/bin/env bash
# Installs what building and testing kestrun needs on Debian 12 (run as root; a no-op when present).
set -euo pipefail
# --build-only: just what building and listing needs (the quick start).
packages=(cmake ninja-build g++ libgtest-dev googletest python3)
if [ "${1:-}" != "--build-only" ]; then
  packages+=(tmux time locales
             mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
             wine wine64 wine32:i386
             reglookup libregf-utils libhivex-bin
             clang libclang-rt-14-dev
             dpkg-dev lintian mandoc man-db unzip
             jq sleuthkit)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "missing packages (run this script as root to install them): ${missing[*]}" >&2
    exit 1
  fi
  dpkg --print-foreign-architectures | grep -q i386 || dpkg --add-architecture i386
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
[ "${1:-}" = "--build-only" ] && exit 0

# The locales of the end-to-end locale table (tests/e2e/cases_locale.py), made the Debian way
# (listed in /etc/locale.gen, so that a later locale-gen keeps them).
locales=("ja_JP.UTF-8 UTF-8" "ja_JP.SJIS SHIFT_JIS" "ja_JP.eucJP EUC-JP" "en_US.ISO-8859-1 ISO-8859-1")
squeeze() { tr 'A-Z' 'a-z' | tr -d '_-'; }
have=$(locale -a 2>/dev/null | squeeze)
wanted=()
for entry in "${locales[@]}"; do
  grep -qx "$(echo "${entry%% *}" | squeeze)" <<<"$have" || wanted+=("$entry")
done
[ ${#wanted[@]} -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "missing locales (run this script as root to make them): ${wanted[*]%% *}" >&2
  exit 0
fi
for entry in "${wanted[@]}"; do
  grep -qx "$entry" /etc/locale.gen 2>/dev/null || echo "$entry" >>/etc/locale.gen
done
locale-gen || echo "could not make every locale; the end-to-end rows of a missing one are skipped" >&2
