#!/bin/sh
# Runs a Windows program of this project under Wine (the CMake emulator of the win presets):
#
#   scripts/wine-run.sh win64|win32|wow64 program.exe [arguments...]
#
# wow64 runs a 32-bit program in a 64-bit prefix, as 64-bit Windows runs it (WOW64: two registry
# views); win32 runs it in a 32-bit prefix. The program may be one of Wine's own (reg).
# It uses the prefix in WINEPREFIX when that was made for the same architecture (see
# wine-prefix.sh); otherwise it makes one named wine-<arch> in KESTRUN_WINE_HOME, by default
# beside the program, on first use and keeps it.
# Exit code 77 means the program could not be run here at all (ctest shows it as skipped):
# the program itself always exits 0.
#
#   scripts/wine-run.sh --emulated
#
# exits 0 when 32-bit programs run here, but only under a user-mode emulator (qemu-i386, which
# scripts/install-deps.sh registers where the kernel runs no 32-bit code): each run of a 32-bit
# Windows program then takes a minute or more. With KESTRUN_WINE_NATIVE_ONLY=1 a 32-bit program
# is not run there at all (exit 77).
set -eu

i386_emulated() {
  [ "$(cat /proc/sys/fs/binfmt_misc/status 2>/dev/null)" = enabled ] || return 1
  for entry in /proc/sys/fs/binfmt_misc/*; do
    case ${entry##*/} in register | status) continue ;; esac
    [ "$(head -n 1 "$entry" 2>/dev/null)" = enabled ] || continue
    grep -Eq '^interpreter .*(qemu-i386|i386-binfmt)' "$entry" && /usr/lib/wine/wine --version >/dev/null 2>&1 &&
      return 0
  done
  return 1
}
if [ "${1:-}" = --emulated ]; then
  i386_emulated
  exit
fi

arch=$1
program=$2
shift 2
case $arch in
  win64) loader=/usr/lib/wine/wine64 prefix_arch=win64 ;;
  win32) loader=/usr/lib/wine/wine prefix_arch=win32 ;;
  wow64) loader=/usr/lib/wine/wine prefix_arch=win64 ;;
  *) echo "wine-run: unknown architecture $arch" >&2; exit 2 ;;
esac
if ! "$loader" --version >/dev/null 2>&1; then
  echo "wine-run: this machine cannot run $arch programs ($loader does not start); skipped" >&2
  exit 77
fi
if [ "$loader" = /usr/lib/wine/wine ] && [ "${KESTRUN_WINE_NATIVE_ONLY:-0}" = 1 ] && i386_emulated; then
  echo "wine-run: 32-bit programs run here only under an emulator, too slowly for $program; skipped" >&2
  exit 77
fi
# Wine's own programs (a bare name such as reg or wineboot) are 64-bit programs in a 64-bit
# prefix, as on 64-bit Windows: only the program under test runs as a 32-bit one there.
case $prefix_arch:$program in
  win64:*/* | win64:*.*) ;;
  win64:*) loader=/usr/lib/wine/wine64 ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ] || [ "${WINEARCH:-$prefix_arch}" != "$prefix_arch" ]; then
  export WINEPREFIX="$(cd "${KESTRUN_WINE_HOME:-$(dirname "$program")}" && pwd)/wine-$arch"
fi
export WINEARCH="$prefix_arch" WINELOADER="$loader" WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY

server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=/usr/lib/wine/wineserver32

# Parallel runs must not build the prefix or start its services twice.
mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX/.kestrun-lock"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  lean=0
  i386_emulated && lean=1
  KESTRUN_WINE_LEAN=$lean "$here/wine-prefix.sh" "$prefix_arch" "$WINEPREFIX" >/dev/null
fi
# Wine takes its code pages, its UI language and the decoding of the arguments from the Unix
# locale, which glibc must have: a UTF-8 locale that the environment names but this machine has
# not generated (ja_JP.UTF-8 for the Japanese runs) is built once into the prefix from the
# locales package's sources and found there through LOCPATH.
for name in "${LC_ALL:-}" "${LC_CTYPE:-}" "${LC_MESSAGES:-}" "${LANG:-}"; do
  case $name in
    *.UTF-8 | *.utf8) ;;
    *) continue ;;
  esac
  [ -z "$(LC_ALL=$name locale 2>&1 >/dev/null)" ] && continue  # generated already
  if [ ! -d "$WINEPREFIX/locale/$name" ]; then
    mkdir -p "$WINEPREFIX/locale"
    localedef -i "${name%%.*}" -f UTF-8 "$WINEPREFIX/locale/$name" >/dev/null 2>&1 || true
  fi
  export LOCPATH="$WINEPREFIX/locale"
done

# A server that outlives each program by a while saves the seconds that Wine's services take
# to start on every run, and ends by itself. The services are started here, with their output
# closed: started by the program, they would inherit its pipes and keep the caller (ctest)
# waiting until they end. Exit code 2 of the server: one is running already.
if "$server" -p"${KESTRUN_WINE_LINGER:-30}" </dev/null >/dev/null 2>&1; then
  boot=/usr/lib/wine/wine
  [ "$prefix_arch" = win64 ] && boot=/usr/lib/wine/wine64
  "$boot" wineboot </dev/null >/dev/null 2>&1 || true
fi
flock -u 9
exec 9>&-

if [ "${KESTRUN_WINE_CONSOLE:-0}" != 0 ]; then
  # A console, as a console window gives one on Windows: standard input is a terminal (the
  # pseudo-terminal of script), standard output and error stay the caller's. Without it Wine
  # reports console code page 0, so a Japanese locale could never show Japanese messages.
  # With KESTRUN_WINE_CONSOLE=2 standard output is the console as well: the caller receives
  # what the terminal shows, Wine's control sequences included.
  command=exec
  for word in "$loader" "$program" "$@"; do
    command="$command '$(printf '%s' "$word" | sed "s/'/'\\\\''/g")'"
  done
  if [ "$KESTRUN_WINE_CONSOLE" = 2 ]; then
    exec script -qec "$command 2>&4 4>&-" /dev/null 4>&2 </dev/null
  fi
  exec script -qec "$command >&3 2>&4 3>&- 4>&-" /dev/null 3>&1 4>&2 >/dev/null </dev/null
fi
# The program itself always exits 0, so another status is Wine's: now and then it fails to start a
# program at all (seen under load, with no output), as when the lingering server is just ending.
# Such a run gets one more try after a pause; a crash that wrote output still fails its test.
status=0
"$loader" "$program" "$@" || status=$?
[ "$status" -eq 0 ] && exit 0
sleep 1
exec "$loader" "$program" "$@"
