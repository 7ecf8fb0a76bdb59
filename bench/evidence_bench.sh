#!/usr/bin/env bash
# Evidence folders: the search of a large tree and the listing of a mounted hive, each against its
# goal, best of several rounds on a warm tree.
#   bench/evidence_bench.sh [files] [scale]   (files: 100,000; scale of the big hive: 1)
# - "/i" of a tree of FILES files (small files in nested folders, a triage layout of the fixture
#   hives among them) against `find TREE -type f -exec head -c 4 {} +` on the same tree: at most 1.
# - The listing of a mounted hive (a real-like hive of make_big_hive at SCALE, as the layout's
#   SOFTWARE) with "/h FOLDER HKLM\SOFTWARE /s" against the same hive named as a file with "/m":
#   at most 1.05. The folder here is the triage layout alone, the small tree an evidence folder is.
# - Peak memory of "/i" of the large tree: no hive is held beyond the one being looked at.
# KESTRUN_BENCH_RUNS=<n>: rounds (default 5).
set -euo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
cd "$(dirname "$0")/.."
files=${1:-100000}
scale=${2:-1}
runs=${KESTRUN_BENCH_RUNS:-5}
build=build/default
cmake --preset default >/dev/null
cmake --build --preset default --target kestrun make_big_hive make_test_hives >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kestrun=$(pwd)/$build/kestrun
fixtures=$(pwd)/tests/fixtures/evidence

# A triage layout of the fixture hives, with the big hive as its SOFTWARE.
layout() {
  local top=$1 config=$1/C/Windows/System32/config
  mkdir -p "$config" "$top/C/Users/Alice/AppData/Local/Microsoft/Windows"
  for role in system sam security components drivers default; do
    cp "$fixtures/$role.hiv" "$config/${role^^}"
  done
  cp "$work/big.hiv" "$config/SOFTWARE"
  cp "$fixtures/ntuser_alice.hiv" "$top/C/Users/Alice/NTUSER.DAT"
  cp "$fixtures/usrclass_alice.hiv" "$top/C/Users/Alice/AppData/Local/Microsoft/Windows/UsrClass.dat"
}
"$build/make_big_hive" "$work/big.hiv" "$scale" real software >/dev/null
layout "$work/triage"
# The large tree: the layout, and FILES small files of a few hundred bytes, 100 to a folder, two
# levels deep.
mkdir -p "$work/tree"
layout "$work/tree"
python3 - "$work/tree/data" "$files" <<'EOF'
import os, sys
top, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(top, f"{i // 10000:02d}", f"{i // 100 % 100:02d}")
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"file{i}.txt"), "wb") as f:
        f.write(b"collected file %d\n" % i * 16)
EOF

run() {
  local label=$1 command=$2 start end t mem
  rm -f "$work"/*.out
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$work/time" sh -c "$command" >/dev/null 2>&1 || echo "evidence_bench: $label failed" >&2
  end=$EPOCHREALTIME
  mem=$(tail -n 1 "$work/time")
  t=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", b - a}')
  printf '%s %s %s\n' "$label" "$t" "$mem" >>"$work/runs"
}
software=$work/triage/C/Windows/System32/config/SOFTWARE
# Warm the tree and the hives, and check that the two listings are the same bytes.
find "$work/tree" -type f -exec head -c 4 {} + >/dev/null
"$kestrun" /h "$work/tree" /i >/dev/null
(cd "$work" && "$kestrun" /h triage 'HKLM\SOFTWARE' /s /n mounted.keep && \
  "$kestrun" /h "$software" '\' /s /m 'HKLM\SOFTWARE' /n file.keep)
if cmp -s "$work/mounted.keep" "$work/file.keep"; then same=yes; else same=NO; fi
rm -f "$work"/*.keep
: >"$work/runs"
for ((round = 1; round <= runs; round++)); do
  run find "find '$work/tree' -type f -exec head -c 4 {} + >/dev/null"
  run inventory "'$kestrun' /h '$work/tree' /i >'$work/inventory.out'"
  run mounted "cd '$work' && '$kestrun' /h triage 'HKLM\\SOFTWARE' /s /n mounted.out"
  run file "cd '$work' && '$kestrun' /h '$software' '\\' /s /m 'HKLM\\SOFTWARE' /n file.out"
done
best() { awk -v l="$1" '$1 == l { if (b == "" || $2 < b) b = $2 } END { print b }' "$work/runs"; }
peak() { awk -v l="$1" '$1 == l { if ($3 > m) m = $3 } END { print m }' "$work/runs"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
hives=$(du -k "$work/triage" | tail -n 1 | cut -f1)
printf 'tree: %s files and %s hives; big hive %s KB; %s cores; best of %s rounds\n' \
  "$(find "$work/tree" -type f | wc -l)" "$("$kestrun" /h "$work/tree" /i | wc -l)" \
  "$(( $(stat -c %s "$software") / 1024 ))" "$(nproc)" "$runs"
printf '/i of the tree        %6.3f s   find -exec head -c 4 %6.3f s   ratio %s (goal <= 1)\n' \
  "$(best inventory)" "$(best find)" "$(ratio "$(best inventory)" "$(best find)")"
printf '/i peak memory        %6s KB  (the hives together: %s KB)\n' "$(peak inventory)" "$hives"
printf 'mounted hive listing  %6.3f s   same hive as a file  %6.3f s   ratio %s (goal <= 1.05); same bytes: %s\n' \
  "$(best mounted)" "$(best file)" "$(ratio "$(best mounted)" "$(best file)")" "$same"
