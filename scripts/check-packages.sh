#!/usr/bin/env bash
# Checks the packages that scripts/package.sh built, as a user would meet them: Debian's package
# checker on the .deb, the manual page through both man page linters, the program unpacked from
# the .deb listing the sample hive, and the exe unpacked from each zip listing it under Wine (the
# 32-bit one only where this machine runs 32-bit code). Ends with "N passed, N failed, N skipped".
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
version=$(sed -n 's/^project(kestrun VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
packages=build/packages
deb=$packages/kestrun_${version}_amd64.deb
golden=tests/e2e/golden/listing/sample_s.txt
sample=$root/tests/fixtures/sample.hiv
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0
failed=0
skipped=0
check() {  # check NAME COMMAND...: runs the command, counts and reports it; status 77 skips it
  local name=$1 log=$tmp/log rc=0
  shift
  "$@" >"$log" 2>&1 || rc=$?
  if [ $rc -eq 0 ]; then
    passed=$((passed + 1)); echo "ok   $name"
    grep -E '^W: ' "$log" | sed 's/^/     /'
  elif [ $rc -eq 77 ]; then
    skipped=$((skipped + 1)); echo "SKIP $name"; sed 's/^/     /' "$log"
  else
    failed=$((failed + 1)); echo "FAIL $name"; sed 's/^/     /' "$log"
  fi
}

lintian_clean() {
  # Errors fail; warnings and notes are shown but pass.
  lintian --fail-on error --display-info "$deb" 2>&1 | grep -v 'running with root privileges'
  return "${PIPESTATUS[0]}"
}
man_page_clean() {
  local page=$tmp/deb/usr/share/man/man1/kestrun.1.gz warnings
  gzip -dc "$page" >"$tmp/kestrun.1" || return 1
  warnings=$(mandoc -Tlint -Wwarning "$tmp/kestrun.1" 2>&1; \
             LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$warnings"; return 1; }
  grep -q "kestrun $version" "$tmp/kestrun.1" || { echo "the page does not name version $version"; return 1; }
}
deb_lists_sample() {
  TZ=UTC LANG=C.UTF-8 "$tmp/deb/usr/bin/kestrun" /h "$sample" '\' /s >"$tmp/deb.txt" && cmp "$golden" "$tmp/deb.txt"
}
# The zip holds one folder with the exe, the README and the licence; the exe, statically linked, lists the
# sample hive under Wine into an output file (UTF-16LE, CR LF, the same bytes on every OS).
zip_lists_sample() {
  local width=$1 zip=$packages/kestrun-$version-win$1.zip dir=$tmp/win$1 rc=0 objdump
  mkdir -p "$dir" && unzip -q "$zip" -d "$dir" || return 1
  local contents
  contents=$(cd "$dir" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
  [ "$contents" = "./kestrun-$version-win$width/LICENSE ./kestrun-$version-win$width/README.md ./kestrun-$version-win$width/kestrun.exe " ] ||
    { echo "unexpected contents: $contents"; return 1; }
  objdump=x86_64-w64-mingw32-objdump
  [ "$width" = 64 ] || objdump=i686-w64-mingw32-objdump
  # Only DLLs every supported Windows (7 and later) has: bcrypt gives the inventory's SHA-256.
  if "$objdump" -p "$dir/kestrun-$version-win$width/kestrun.exe" | grep -i 'DLL Name' |
      grep -iv -e kernel32 -e advapi32 -e msvcrt -e bcrypt; then
    echo "the exe needs DLLs that Windows does not have"; return 1
  fi
  python3 - "$golden" "$tmp/expected-win.txt" <<'PY'
import sys
text = open(sys.argv[1], "rb").read().decode("utf-8")
open(sys.argv[2], "wb").write(b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le"))
PY
  local arch=win64
  [ "$width" = 64 ] || arch=win32
  # Where 32-bit code runs only under an emulator, a 32-bit Wine prefix may not even boot there:
  # the 32-bit program runs in a 64-bit prefix instead, as 64-bit Windows runs it (WOW64).
  if [ "$arch" = win32 ] && "$root/scripts/wine-run.sh" --emulated; then arch=wow64; fi
  (cd "$dir" && TZ=UTC LANG=en_US.UTF-8 KESTRUN_WINE_HOME="$root/build/win$width" \
     "$root/scripts/wine-run.sh" "$arch" "$dir/kestrun-$version-win$width/kestrun.exe" \
     /h "$sample" '\' /s /n out.txt) || rc=$?
  if [ "$rc" = 77 ]; then echo "this machine runs no $arch code"; return 77; fi
  [ "$rc" = 0 ] && cmp "$tmp/expected-win.txt" "$dir/out.txt"
}

mkdir -p "$tmp/deb"
check "kestrun_${version}_amd64.deb unpacks" dpkg-deb -x "$deb" "$tmp/deb"
check "lintian: no errors" lintian_clean
check "man page: mandoc and man without warnings" man_page_clean
check "unpacked .deb lists the sample hive" deb_lists_sample
check "kestrun-$version-win64.zip lists the sample hive under Wine" zip_lists_sample 64
check "kestrun-$version-win32.zip lists the sample hive under Wine" zip_lists_sample 32
ls -l "$packages"/*.deb "$packages"/*.zip 2>/dev/null | awk '{print "     " $5 "  " $NF}'
echo "packages: $passed passed, $failed failed, $skipped skipped"
[ "$failed" = 0 ]
