#!/usr/bin/env bash
# Builds the hive fuzz target (clang, libFuzzer, ASan+UBSan), replays every kept input, then
# fuzzes for the given number of seconds (default 60) from the seeds, the fixture hives and the
# shared hives (when ../shared is there).
#   scripts/fuzz.sh [seconds] [corpus-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
corpus=${2:-build/fuzz/corpus}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target hive_fuzzer
fuzzer=build/fuzz/hive_fuzzer
# The shared real hives beside the repository join the kept inputs when they are there.
shared=()
if [ -d ../shared/hives ]; then
  shared=(../shared/hives)
else
  echo "fuzz: SKIP the shared real hives: ../shared/hives is missing"
fi
# Every kept input must pass (a crash, leak or sanitizer report fails the run).
"$fuzzer" -runs=0 fuzz/seeds fuzz/regressions tests/fixtures "${shared[@]}" 2>&1 | tail -n 3
mkdir -p "$corpus" build/fuzz/artifacts
[ "$seconds" -gt 0 ] || exit 0
"$fuzzer" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds" \
  -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1 \
  "$corpus" fuzz/seeds tests/fixtures "${shared[@]}" 2>&1 | grep -E '^(stat::|#[0-9]+ *DONE)|ERROR|SUMMARY' || true
if ls build/fuzz/artifacts/* >/dev/null 2>&1; then
  echo "fuzz: findings in build/fuzz/artifacts" >&2
  exit 1
fi
