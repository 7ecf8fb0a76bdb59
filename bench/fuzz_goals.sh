#!/usr/bin/env bash
# Measures the hive fuzz target against its goals, in the fuzz build (scripts/fuzz.sh's): every
# kept input of up to 1 MiB through the whole per-input pass in under 2 s, and all of them
# together within 2 times the same pass on one core. The kept inputs are fuzz/seeds,
# fuzz/regressions, the fixture hives and the shared real hives when they are there (the fuzz
# build's KESTRUN_SHARED_HIVES). Each input runs alone in the target (-runs=0), on the whole
# machine and then on one core (taskset -c 0); a time is the best of the rounds, process start
# included (some hundredths of a second). Prints the slowest inputs, the totals and the ratio, and
# exits 1 when a goal is missed.
#   bench/fuzz_goals.sh [slowest-shown]      (default 10)
# KESTRUN_FUZZ_ROUNDS=<n>: rounds (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
shown=${1:-10}
rounds=${KESTRUN_FUZZ_ROUNDS:-2}
limit=$((1 << 20))
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target hive_fuzzer >/dev/null
fuzzer=build/fuzz/hive_fuzzer
hives=$(sed -n 's/^KESTRUN_SHARED_HIVES:[A-Z]*=//p' build/fuzz/CMakeCache.txt)
dirs=(fuzz/seeds fuzz/regressions tests/fixtures)
if [ -n "$hives" ] && [ -d "$hives" ]; then
  dirs+=("$hives")
else
  echo "fuzz_goals: SKIP the shared real hives: ${hives:-their folder} is missing"
fi
inputs=()
while IFS= read -r -d '' f; do
  if [ "$(stat -c %s "$f")" -gt "$limit" ]; then
    echo "fuzz_goals: left out (over 1 MiB): $f"
  else
    inputs+=("$f")
  fi
done < <(find "${dirs[@]}" -type f ! -name '*.md' -print0 | sort -z)

# Seconds of one pass over FILE, the best of the rounds; "$@" goes before the target (taskset).
# Leak checks between runs are libFuzzer's, not the pass's: off (-detect_leaks=0).
best() {
  local file=$1 start end t best=""
  shift
  for ((r = 0; r < rounds; r++)); do
    start=$EPOCHREALTIME
    "$@" "$fuzzer" -runs=0 -detect_leaks=0 "$file" >/dev/null 2>&1 || echo "fuzz_goals: FAILED: $file" >&2
    end=$EPOCHREALTIME
    t=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", b - a}')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN{exit !(t < b)}'; then best=$t; fi
  done
  echo "$best"
}

table=$(mktemp)
trap 'rm -f "$table"' EXIT
for f in "${inputs[@]}"; do
  printf '%s %s %s %s\n' "$(best "$f")" "$(best "$f" taskset -c 0)" "$(stat -c %s "$f")" "$f" >>"$table"
done
echo "fuzz_goals: ${#inputs[@]} inputs, best of $rounds rounds; the slowest $shown:"
printf '  %8s %8s %9s  %s\n' seconds one-core bytes input
sort -rn "$table" | head -n "$shown" | awk '{printf "  %8.3f %8.3f %9d  %s\n", $1, $2, $3, $4}'
awk -v cores="$(nproc)" '
  { all += $1; one += $2; if ($1 > worst) worst = $1 }
  END {
    ratio = one > 0 ? all / one : 0
    printf "fuzz_goals: slowest input %.3f s (goal: under 2 s); all together %.3f s on %d cores, %.3f s on one (%.2f times; goal: at most 2)\n", worst, all, cores, one, ratio
    if (worst >= 2 || ratio > 2) { print "fuzz_goals: goal MISSED"; exit 1 }
    print "fuzz_goals: goals met"
  }' "$table"
