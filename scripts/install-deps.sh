#!/usr/bin/env bash
# Installs what building and testing kestrun needs on Debian 12 (run as root; a no-op when present).
set -euo pipefail
# --build-only: just what building and listing needs (the quick start).
packages=(cmake ninja-build g++ libgtest-dev googletest python3 libssl-dev zlib1g-dev)
if [ "${1:-}" != "--build-only" ]; then
  packages+=(tmux time locales
             mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
             wine wine64 wine32:i386
             reglookup libregf-utils libhivex-bin
             clang libclang-rt-14-dev
             dpkg-dev lintian mandoc man-db unzip
             jq sleuthkit
             ntfs-3g attr fdisk gdisk dosfstools mtools
             qemu-utils ewf-tools)
fi
# Another apt or dpkg (an unattended upgrade, a second checkout's run) may hold the lock for a while:
# wait for it rather than fail at once.
apt_get=(apt-get -o DPkg::Lock::Timeout=900)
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
  "${apt_get[@]}" update -q
  "${apt_get[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi
[ "${1:-}" = "--build-only" ] && exit 0

# Where the kernel runs no 32-bit x86 code (Wine's 32-bit loader fails with "Exec format error"),
# 32-bit programs run through Debian's qemu-i386-static. Debian does not register it on amd64, so
# it is written to binfmt_misc here; F makes the kernel open the emulator now, so that it is found
# from any mount namespace later. It takes a minute or more to start each Windows program: CI runs
# only a small part of the 32-bit end-to-end suite there (scripts/wine-run.sh --emulated).
i386_runs() { /usr/lib/wine/wine --version >/dev/null 2>&1; }
register_qemu_i386() {
  local binfmt=/proc/sys/fs/binfmt_misc
  if ! dpkg-query -W -f='${Status}' qemu-user-static 2>/dev/null | grep -q "install ok installed"; then
    DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" install -y -q --no-install-recommends qemu-user-static || return 1
  fi
  [ -e $binfmt/register ] || mount -t binfmt_misc binfmt_misc $binfmt || return 1
  [ -e $binfmt/qemu-i386 ] && return 0
  # ELF, 32-bit, little-endian, an executable or a shared object (PIE), for i386.
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":qemu-i386:M::$magic:$mask:/usr/bin/qemu-i386-static:F" >$binfmt/register
}
if [ -x /usr/lib/wine/wine ] && ! i386_runs; then
  if [ "$(id -u)" != 0 ]; then
    echo "32-bit programs do not run here (run this script as root to run them under qemu-i386-static)" >&2
  else
    register_qemu_i386 || true
    i386_runs || echo "32-bit programs do not run here, not even under qemu-i386-static" >&2
  fi
fi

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
