#!/usr/bin/env bash
# The whole test suite: both Windows builds under a throw-away Wine prefix, the fuzz target, the
# sanitizer build and the optimised Linux build, then the packages made from these builds. The
# Linux builds run last so that the end of the log shows the largest suite, and a summary of every
# stage closes it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
status=0
summary=()
if ./scripts/check-layers.sh; then
  summary+=("layers: no upward include")
else
  summary+=("layers: FAILED"); status=1
fi
# Runs one preset's suite and records a line for the summary from ctest's own count.
run_suite() {
  local preset=$1 log rc=0 start=$SECONDS
  log=$(mktemp)
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  local run=()
  # ThreadSanitizer cannot map its shadow memory under a kernel's widest address randomisation;
  # then the suite runs with randomisation off.
  if [ "$preset" = tsan ] && ! build/tsan/kestrun_tests --gtest_list_tests >/dev/null 2>&1; then
    run=(setarch "$(uname -m)" -R)
  fi
  "${run[@]}" ctest --preset "$preset" 2>&1 | tee "$log" || rc=1
  local counts skipped
  counts=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1)
  skipped=$(grep -c '\*\*\*Skipped' "$log" || true)
  rm -f "$log"
  summary+=("$preset: ${counts:-no count} (skipped: $skipped; $((SECONDS - start)) s)")
  [ $rc -eq 0 ] || status=1
}
if command -v wine >/dev/null; then
  # Each Windows build dir gets its own Wine prefix on first use (scripts/wine-run.sh); start
  # from fresh ones so no state of an earlier run leaks in.
  rm -rf build/win64/wine-win64 build/win32/wine-win32 build/win32/wine-wow64
  # The 32-bit build's tests skip (exit 77) on machines that run no 32-bit code; where it runs only
  # under qemu (see install-deps.sh), a small WOW64 part of its end-to-end suite runs.
  run_suite win32
  run_suite win64
fi
# The fuzz target over every kept input, then a short bounded fuzzing run.
if ./scripts/fuzz.sh "${KESTRUN_FUZZ_SECONDS:-60}"; then
  summary+=("fuzz: kept inputs replayed, ${KESTRUN_FUZZ_SECONDS:-60} s fuzzed, no findings")
else
  summary+=("fuzz: FAILED"); status=1
fi
run_suite asan
# ThreadSanitizer over the listing composed on several threads: its unit tests and the real binary
# on the shared hives big enough to be shared out.
run_suite tsan
run_suite default
# The Linux end-to-end suite once more as a clone without the shared real hives sees it: every
# case that reads them must skip, not fail. (Where they are missing, the suite above was that run.)
hives=$(sed -n 's/^KESTRUN_SHARED_HIVES:[A-Z]*=//p' build/default/CMakeCache.txt)
if [ -d "$hives" ]; then
  log=$(mktemp)
  rc=0
  python3 tests/e2e/run_e2e.py --binary build/default/kestrun --build-dir build/default \
    --shared-hives "$(mktemp -u -d)" 2>&1 | tee "$log" || rc=1
  counts=$(grep -E '^e2e: [0-9]+ passed' "$log" | tail -n 1 || true)
  rm -f "$log"
  summary+=("e2e without the shared hives: ${counts#e2e: }")
  [ $rc -eq 0 ] || { summary[-1]+=" FAILED"; status=1; }
else
  summary+=("e2e without the shared hives: the default suite above ($hives is missing)")
fi
# The .deb and the zips from the builds above, checked as a user would meet them.
log=$(mktemp)
rc=0
{ ./scripts/package.sh && ./scripts/check-packages.sh; } 2>&1 | tee "$log" || rc=1
counts=$(grep '^packages: ' "$log" | tail -n 1 || true)
rm -f "$log"
if [ $rc -eq 0 ]; then summary+=("$counts"); else summary+=("${counts:-packages: not built} FAILED"); status=1; fi
echo
echo "== summary =="
printf '%s\n' "${summary[@]}"
[ $status -eq 0 ] && echo "all suites passed" || echo "SOME SUITES FAILED"
exit $status
