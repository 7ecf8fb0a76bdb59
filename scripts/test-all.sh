#!/usr/bin/env bash
# The whole test suite: the optimised Linux build, the sanitizer build, and both Windows builds
# under a throw-away Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
status=0
for preset in default asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" || status=1
done
# The fuzz target over every kept input, then a short bounded fuzzing run.
./scripts/fuzz.sh "${KESTRUN_FUZZ_SECONDS:-60}" || status=1
if command -v wine >/dev/null; then
  # Each Windows build dir gets its own Wine prefix on first use (scripts/wine-run.sh); start
  # from fresh ones so no state of an earlier run leaks in.
  rm -rf build/win64/wine-win64 build/win32/wine-win32 build/win32/wine-wow64
  for preset in win64 win32; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" || status=1
  done
fi
exit $status
