#!/bin/sh
# Runs a Windows program of this project under Wine (the CMake emulator of the win presets):
#
#   scripts/wine-run.sh win64|win32 program.exe [arguments...]
#
# It uses the prefix in WINEPREFIX when that was made for the same architecture (see
# wine-prefix.sh); otherwise it makes one beside the program on first use and keeps it.
# Exit code 77 means the program could not be run here at all (ctest shows it as skipped):
# the program itself always exits 0.
set -eu

arch=$1
program=$2
shift 2
case $arch in
  win64) loader=/usr/lib/wine/wine64 ;;
  win32) loader=/usr/lib/wine/wine ;;
  *) echo "wine-run: unknown architecture $arch" >&2; exit 2 ;;
esac
if ! "$loader" --version >/dev/null 2>&1; then
  echo "wine-run: this machine cannot run $arch programs ($loader does not start); skipped" >&2
  exit 77
fi

here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ] || [ "${WINEARCH:-$arch}" != "$arch" ]; then
  export WINEPREFIX="$(cd "$(dirname "$program")" && pwd)/wine-$arch"
fi
export WINEARCH="$arch" WINELOADER="$loader" WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY

server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=/usr/lib/wine/wineserver32

# Parallel runs must not build the prefix or start its services twice.
mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX/.kestrun-lock"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$here/wine-prefix.sh" "$arch" "$WINEPREFIX" >/dev/null
fi
# A server that outlives each program by a while saves the seconds that Wine's services take
# to start on every run, and ends by itself. The services are started here, with their output
# closed: started by the program, they would inherit its pipes and keep the caller (ctest)
# waiting until they end. Exit code 2 of the server: one is running already.
if "$server" -p"${KESTRUN_WINE_LINGER:-30}" </dev/null >/dev/null 2>&1; then
  "$loader" wineboot </dev/null >/dev/null 2>&1 || true
fi
flock -u 9
exec 9>&-

exec "$loader" "$program" "$@"
