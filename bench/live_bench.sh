#!/usr/bin/env bash
# Lists one large live tree under Wine with kestrun.exe (64-bit build) and with Wine's own
# reg query, in one run, and prints the times and their ratio. The tree (bench/make_live_tree.py,
# about 42,700 keys and 128,000 values at the default size) is imported into a throw-away prefix
# that is removed at the end.
#   bench/live_bench.sh [groups]      (each group is 1,041 keys; default 41)
set -euo pipefail
cd "$(dirname "$0")/.."
groups=${1:-41}
root='HKCU\Software\KestrunBench'
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target kestrun >/dev/null
exe=$PWD/build/win64/kestrun.exe
run=$PWD/scripts/wine-run.sh

work=$(mktemp -d)
prefix=$work/prefix
cleanup() {
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
keys=$(python3 bench/make_live_tree.py "$work/tree.reg" "$groups")
eval "$(scripts/wine-prefix.sh win64 "$prefix")"
start=$(date +%s.%N)
"$run" win64 reg import "Z:$(printf '%s' "$work/tree.reg" | tr / '\\')" 2>/dev/null
import_time=$(awk "BEGIN{printf \"%.1f\", $(date +%s.%N) - $start}")
cd "$work"

# Wall time in seconds of the best of three runs. The server stays up between runs (wine-run.sh
# keeps it a while), so no run pays for starting Wine's services.
best() {
  local label=$1; shift
  local t best_t=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%e" -o time.txt "$@" >/dev/null 2>&1 || true
    t=$(tail -n 1 time.txt)
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
  done
  printf '%s %s\n' "$label" "$best_t" >>results.txt
}

best kestrun-file "$run" win64 "$exe" "$root" /s /n out.txt
best kestrun-stdout sh -c "'$run' win64 '$exe' '$root' /s >stdout.txt"
best reg-query sh -c "'$run' win64 reg query '$root' /s >reg.txt"
best wine-start "$run" win64 "$exe" /void

printf '%s keys imported in %s s; listing %s bytes (file), %s bytes (stdout); reg query %s bytes\n' \
  "$keys" "$import_time" "$(stat -c %s out.txt)" "$(stat -c %s stdout.txt)" "$(stat -c %s reg.txt)"
awk '
  { name[NR]=$1; t[NR]=$2; if ($1=="reg-query") r=$2; if ($1=="wine-start") w=$2 }
  END {
    for (i=1;i<=NR;i++) if (name[i]!="wine-start")
      printf "%-15s %7.2f s  reg query / this: %.2fx\n", name[i], t[i], (t[i]>0 ? r/t[i] : 0)
    printf "each time includes starting a Wine process (%.2f s, kestrun /void)\n", w
  }' results.txt
