#!/bin/sh
# Makes a fresh Wine prefix for one run and prints the environment that uses it:
#
#   eval "$(scripts/wine-prefix.sh win64)"     # or win32; a second argument names the folder
#   ctest --preset win64
#   wineserver -k; rm -rf "$WINEPREFIX"
#
# Debian's loaders are called directly: /usr/bin/wine prefers the 32-bit loader whenever it is
# installed, even on a machine that cannot run 32-bit code, and would then fail for 64-bit too.
set -eu

arch=${1:-win64}
case $arch in
  win64) loader=/usr/lib/wine/wine64 ;;
  win32) loader=/usr/lib/wine/wine ;;
  *) echo "usage: $0 [win64|win32] [folder]" >&2; exit 2 ;;
esac
if ! "$loader" --version >/dev/null 2>&1; then
  echo "wine-prefix: $loader cannot run on this machine" >&2
  exit 3
fi

if [ $# -ge 2 ]; then
  prefix=$2
  mkdir -p "$prefix"
else
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/kestrun-$arch.XXXXXX")
fi
prefix=$(cd "$prefix" && pwd)

export WINEPREFIX="$prefix" WINEARCH="$arch" WINELOADER="$loader" WINEDEBUG=-all
# No .NET or HTML engine: the installers would be fetched from the network.
export WINEDLLOVERRIDES="mscoree,mshtml="
# With KESTRUN_WINE_LEAN=1 (scripts/wine-run.sh sets it where 32-bit code runs only under an
# emulator), the making of the prefix registers none of the media, imaging and browser components
# (no test uses them): in a 64-bit prefix their 32-bit halves are registered by a 32-bit program,
# for many minutes under the emulator.
if [ "${KESTRUN_WINE_LEAN:-0}" = 1 ]; then
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;iexplore.exe,quartz,devenum,mp3dmod,qcap,qedit,winegstreamer"
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES,wineqtdecoder,winevulkan,windowscodecs,cryptdlg,msisip=d"
fi
# No X display: wineboot must not try to open windows.
unset DISPLAY WAYLAND_DISPLAY

log="$prefix.log"
if ! "$loader" wineboot -i >"$log" 2>&1; then
  echo "wine-prefix: wineboot failed, see $log" >&2
  exit 1
fi
# Wait until the services wineboot started have ended and the registry files are written.
/usr/lib/wine/wineserver -w
rm -f "$log"

printf "export WINEPREFIX='%s'\n" "$prefix"
printf "export WINEARCH=%s\n" "$arch"
printf "export WINELOADER=%s\n" "$loader"
printf "export WINEDEBUG=-all\n"
printf "export WINEDLLOVERRIDES='mscoree,mshtml='\n"
