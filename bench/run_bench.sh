#!/usr/bin/env bash
# Lists one large generated hive with kestrun and with peer readers in one run, and prints
# times, ratios and kestrun's peak memory; then a dirty variant of the hive listed with its
# transaction logs beside the clean hive those logs lead to.
#   bench/run_bench.sh [scale]      (scale 1: >= 100 MB, 300,000 keys, 1,000,000 values)
# KESTRUN_BASELINE_REV=<git revision>: also build kestrun as it was at that revision (the hive
# mapped, not read into memory) and time it on the same hive, side by side.
# KESTRUN_BENCH_PEERS=no: leave out the peer readers (regfexport alone takes minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
scale=${1:-1}
build=build/default
cmake --preset default >/dev/null
cmake --build --preset default --target kestrun make_big_hive >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hive=$work/big.hiv
"$build/make_big_hive" "$hive" "$scale"
size=$(stat -c %s "$hive")
# The dirty variant: dirty.hiv with dirty.hiv.LOG1/LOG2, and dirty.hiv.recovered, the clean hive.
dirty=$work/dirty.hiv
"$build/make_big_hive" "$dirty" "$scale" dirty
baseline=""
if [ -n "${KESTRUN_BASELINE_REV:-}" ]; then
  src=build/baseline-$KESTRUN_BASELINE_REV
  if [ ! -x "$src/build/kestrun" ]; then
    rm -rf "$src" && mkdir -p "$src"
    git archive "$KESTRUN_BASELINE_REV" | tar -x -C "$src"
    cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUN_TESTS=OFF >/dev/null
    cmake --build "$src/build" --target kestrun >/dev/null
  fi
  baseline=$(pwd)/$src/build/kestrun
fi

# Wall time in seconds of the best of three runs; peak memory of the last one in KB. Every run
# starts from the same state: the outputs of earlier runs are deleted and written back first
# (untimed), so no run pays for truncating an earlier output or waits on its writeback.
settle() {
  rm -f "$work"/out.txt "$work"/out.json "$work"/stdout.txt "$work"/rl.txt "$work"/rf.txt "$work"/hx.xml \
    "$work"/copy.bin "$work"/base.txt "$work"/recovered.txt "$work"/dirty.txt
  sync
}
best() {
  local label=$1; shift
  local t best_t="" mem=0
  for _ in 1 2 3; do
    settle
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || true
    read -r t mem <"$work/time"
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
  done
  printf '%s %s %s\n' "$label" "$best_t" "$mem" >>"$work/results"
}

cat "$hive" >/dev/null
kestrun=$(pwd)/$build/kestrun
# An argument that begins with "/" is an option: the output file is named relative to $work.
best kestrun-file sh -c "cd '$work' && '$kestrun' /h '$hive' '\\' /s /n out.txt"
out_size=$(stat -c %s "$work/out.txt")
# "/u" adds the deleted-record scan of the hive's unused space: one pass over the bins.
best kestrun-file-u sh -c "cd '$work' && '$kestrun' /h '$hive' '\\' /s /u /n out.txt"
# "/j": the same keys and values as JSON Lines, UTF-8 to a file.
best kestrun-json sh -c "cd '$work' && '$kestrun' /h '$hive' '\\' /s /j /n out.json"
best kestrun-stdout sh -c "'$kestrun' /h '$hive' '\\' /s >'$work/stdout.txt'"
if [ "${KESTRUN_BENCH_PEERS:-yes}" != no ]; then
  command -v reglookup >/dev/null && best reglookup sh -c "reglookup '$hive' >'$work/rl.txt'"
  command -v regfexport >/dev/null && best regfexport sh -c "regfexport '$hive' >'$work/rf.txt'"
  command -v hivexml >/dev/null && best hivexml sh -c "hivexml '$hive' >'$work/hx.xml'"
fi
[ -n "$baseline" ] && best kestrun-mapped sh -c "cd '$work' && '$baseline' /h '$hive' '\\' /s /n base.txt"
best kestrun-clean sh -c "cd '$work' && '$kestrun' /h '$dirty.recovered' '\\' /s /n recovered.txt"
mv "$work/recovered.txt" "$work/recovered.keep"
best kestrun-dirty sh -c "cd '$work' && '$kestrun' /h '$dirty' '\\' /s /n dirty.txt"
# The dirty hive with its logs must list exactly as the clean hive they lead to.
if cmp -s "$work/dirty.txt" "$work/recovered.keep"; then same=yes; else same=NO; fi
rm -f "$work/recovered.keep"
best copy-limit sh -c "cat '$hive' >/dev/null && head -c $out_size /dev/zero >'$work/copy.bin'"

printf 'hive %s bytes, listing %s bytes\n' "$size" "$out_size"
awk -v size="$size" '
  { name[NR]=$1; t[NR]=$2; mem[NR]=$3; if ($1=="kestrun-file") k=$2; if ($1=="copy-limit") c=$2
    if ($1=="kestrun-file-u") u=$2
    if ($1=="kestrun-json") j=$2
    if ($1=="reglookup" || $1=="regfexport" || $1=="hivexml") { if (peer=="" || $2<peer) { peer=$2; peername=$1 } } }
  END {
    for (i=1;i<=NR;i++) printf "%-15s %8.2f s  %6.2fx kestrun-file time\n", name[i], t[i], (k>0 ? t[i]/k : 0)
    if (peer!="") printf "fastest peer (%s) / kestrun-file: %.2fx (goal >= 3)\n", peername, peer/k
    if (c>0) printf "kestrun-file / copy limit: %.2fx (goal <= 3)\n", k/c
    if (u>0) printf "kestrun-file /u / kestrun-file: %.2fx (goal <= 1.5)\n", u/k
    if (j>0) printf "kestrun-json / kestrun-file: %.2fx (goal <= 1.2)\n", j/k
    for (i=1;i<=NR;i++) if (name[i]=="kestrun-file" || name[i]=="kestrun-file-u" || name[i]=="kestrun-json") printf "%s peak memory: %.1f MB (hive %.1f MB, goal <= hive + 32 MB)\n", name[i], mem[i]/1024, size/1048576
  }' "$work/results"
awk -v same="$same" '
  { t[$1]=$2 }
  END {
    if (t["kestrun-mapped"]>0) printf "in-memory read / previous mapped listing: %.2fx (goal <= 1.15)\n", t["kestrun-file"]/t["kestrun-mapped"]
    printf "dirty with logs / recovered clean: %.2fx (goal <= 1.15); same listing: %s\n", t["kestrun-dirty"]/t["kestrun-clean"], same
  }' "$work/results"
