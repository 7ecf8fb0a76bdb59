#!/usr/bin/env bash
# The whole test suite: both Windows builds under a throw-away Wine prefix, the fuzz target, the
# sanitizer build and the optimised Linux build, then the packages made from these builds. The
# Linux builds run last so that the end of the log shows the largest suite, and a summary of every
# stage closes it: the cases each ran, passed, failed and skipped (the cases inside a runner, such
# as the end-to-end suite, counted one by one), and a stage that ran none says so.
#
#   scripts/test-all.sh [--small]
#
# --small: the smaller set that CI runs on a machine with few cores (.ci/run), to finish within
# its time with room to spare: the fuzzing runs 20 s a target instead of 60 (every kept input is
# still replayed), and the 32-bit Windows build runs its unit tests and one end-to-end case of
# each form (SMALL_SUBSET in tests/e2e/run_e2e.py). Every other stage runs whole.
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${KESTRUN_FUZZ_SECONDS:-60}
if [ "${1:-}" = --small ]; then
  fuzz_seconds=${KESTRUN_FUZZ_SECONDS:-20}
  export KESTRUN_SMALL_SUITE=1
  echo "test-all: the small machines' set (${fuzz_seconds} s of fuzzing a target, a subset of the 32-bit end-to-end cases)"
fi
./scripts/install-deps.sh
status=0
summary=()
totals=(0 0 0)  # passed, failed, skipped
# Adds a stage's line to the summary, its counts ("N passed, N failed[, N skipped]" or "no case
# ran, N skipped") to the totals; a stage whose line holds no count failed to count.
record() {
  local name=$1 line=$2 seconds=$3 passed=0 failed=0 skipped=0
  if [[ $line =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed(,\ ([0-9]+)\ skipped)? ]]; then
    passed=${BASH_REMATCH[1]} failed=${BASH_REMATCH[2]} skipped=${BASH_REMATCH[4]:-0}
  elif [[ $line =~ ^no\ case\ ran,\ ([0-9]+)\ skipped ]]; then
    skipped=${BASH_REMATCH[1]}
  else
    line="no count: $line"; failed=1
  fi
  # A runner that failed without a failed case of its own (a crash, a timeout) still fails.
  if [[ $line == *FAILED* ]] && [ "$failed" -eq 0 ]; then failed=1; fi
  totals=($((totals[0] + passed)) $((totals[1] + failed)) $((totals[2] + skipped)))
  summary+=("$name: $line; $seconds s")
  [ "$failed" -eq 0 ] || status=1
}
start=$SECONDS
if ./scripts/check-layers.sh; then
  record layers "1 passed, 0 failed (no upward include)" $((SECONDS - start))
else
  record layers "0 passed, 1 failed (an upward include or a loop)" $((SECONDS - start))
fi
# Runs one preset's suite and counts its cases from ctest's report.
run_suite() {
  local preset=$1 rc=0 start=$SECONDS report
  report=$PWD/build/$preset/ctest-cases.xml
  rm -f "$report"
  # A build that fails is this stage's failure; the other stages still run and count.
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; }; then
    record "$preset" "0 passed, 1 failed (the build failed)" $((SECONDS - start))
    return
  fi
  local run=()
  # ThreadSanitizer cannot map its shadow memory under a kernel's widest address randomisation;
  # then the suite runs with randomisation off.
  if [ "$preset" = tsan ] && ! build/tsan/kestrun_tests --gtest_list_tests >/dev/null 2>&1; then
    run=(setarch "$(uname -m)" -R)
  fi
  # The Linux suites run their tests side by side (up to eight, as the sanitizer builds' tests hold
  # big hives); the Windows ones share one Wine prefix and its live registry, so their two tests
  # run one after the other.
  local jobs=1
  case $preset in win32 | win64) ;; *) jobs=$(($(nproc) < 8 ? $(nproc) : 8)) ;; esac
  # The whole output of each test goes into the report, where the cases inside a runner are counted.
  "${run[@]}" ctest --preset "$preset" -j "$jobs" --test-output-size-passed 4000000 \
    --test-output-size-failed 4000000 --output-junit "$report" || rc=1
  local counts="no report from ctest"
  if [ -f "$report" ]; then counts=$(python3 scripts/suite-counts.py "$report" 2>&1) || counts="the report could not be read"; fi
  [ $rc -eq 0 ] || counts+=" FAILED"
  record "$preset" "$counts" $((SECONDS - start))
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
# The fuzz targets over every kept input, then a short bounded fuzzing run of each: a replay or a
# run is a case.
start=$SECONDS
targets=$(grep -cE '^run [a-z_]+_fuzzer ' scripts/fuzz.sh || true)
if ./scripts/fuzz.sh "$fuzz_seconds"; then
  if [ "$fuzz_seconds" -gt 0 ]; then
    record fuzz "$((2 * targets)) passed, 0 failed (each of $targets targets over its kept inputs, then fuzzed for $fuzz_seconds s; no findings)" $((SECONDS - start))
  else
    record fuzz "$targets passed, 0 failed, $targets skipped (each of $targets targets over its kept inputs; no fuzzing asked for)" $((SECONDS - start))
  fi
else
  record fuzz "0 passed, 1 failed (a kept input or the fuzzing found a fault, or the build failed)" $((SECONDS - start))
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
  start=$SECONDS
  python3 tests/e2e/run_e2e.py --binary build/default/kestrun --build-dir build/default \
    --shared-hives "$(mktemp -u -d)" 2>&1 | tee "$log" || rc=1
  counts=$(sed -n 's/^e2e: \([0-9]* passed.*\)/\1/p' "$log" | tail -n 1)
  rm -f "$log"
  [ $rc -eq 0 ] || counts+=" FAILED"
  record "e2e without the shared hives" "$counts" $((SECONDS - start))
else
  summary+=("e2e without the shared hives: the default suite above ($hives is missing)")
fi
# The .deb and the zips from the builds above, checked as a user would meet them.
log=$(mktemp)
rc=0
start=$SECONDS
{ ./scripts/package.sh && ./scripts/check-packages.sh; } 2>&1 | tee "$log" || rc=1
counts=$(sed -n 's/^packages: //p' "$log" | tail -n 1)
rm -f "$log"
[ $rc -eq 0 ] || counts="${counts:-0 passed, 1 failed (not built)} FAILED"
record packages "$counts" $((SECONDS - start))
echo
echo "== summary =="
printf '%s\n' "${summary[@]}"
counts="${totals[0]} passed, ${totals[1]} failed, ${totals[2]} skipped"
[ $status -eq 0 ] && echo "all suites passed: $counts" || echo "SOME SUITES FAILED: $counts"
exit $status
