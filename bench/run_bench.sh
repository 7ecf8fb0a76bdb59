#!/usr/bin/env bash
# Lists two large generated hives with kestrun, against the copy limits and peer readers, all
# measured side by side in one run (every round runs each measurement once; the best round
# counts), and prints times, ratios with their goals, and kestrun's peak memory.
#   bench/run_bench.sh [scale]      (scale 1: 300,000 keys and 1,000,000 values in each hive)
# The main figure is the real-like hive (make_big_hive's "real" profile: mostly small values, as in
# SOFTWARE and SYSTEM hives), with its "/u", "/j" and "/x" listings and a dirty variant listed with its
# transaction logs beside the clean hive those logs lead to, and the comparison ("/c") of the
# hive's changed twin (make_big_hive's "twin": about 1% of keys and values added, removed or
# changed) with the hive, and of the hive with an identical copy, each against the listing of the
# current side. The second is the large-value hive (the "large" profile), in a compact block.
# Last, a small real-like hive of about 3 MB (a fixed scale, whatever the argument), for peak
# memory: triage runs list thousands of such hives at once.
# The copy limit of a listing is reading the hive, then writing a file of the listing's size.
# KESTRUN_BENCH_RUNS=<n>: rounds (default 5).
# KESTRUN_BENCH_PEERS=no: leave out the peer readers. Otherwise hivexml runs in every round on the
# real-like hive, and reglookup and regfexport run once each after the rounds (they take minutes).
# KESTRUN_BASELINE_REV=<git revision>: also build kestrun as it was at that revision and time it
# on the real-like hive in every round, side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
scale=${1:-1}
runs=${KESTRUN_BENCH_RUNS:-5}
peers=${KESTRUN_BENCH_PEERS:-yes}
build=build/default
cmake --preset default >/dev/null
cmake --build --preset default --target kestrun make_big_hive >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
real=$work/real.hiv
large=$work/large.hiv
dirty=$work/dirty.hiv   # with dirty.hiv.LOG1/LOG2, and dirty.hiv.recovered, the clean hive
small=$work/small.hiv
"$build/make_big_hive" "$real" "$scale" real
"$build/make_big_hive" "$small" 0.02 real
"$build/make_big_hive" "$dirty" "$scale" real dirty
twin=$work/twin.hiv     # the changed twin of real.hiv, and copy.hiv, real.hiv's identical copy
"$build/make_big_hive" "$twin" "$scale" real twin
cp "$real" "$work/copy.hiv"
"$build/make_big_hive" "$large" "$scale" large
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
kestrun=$(pwd)/$build/kestrun

# Every run starts from the same state: the outputs of earlier runs are deleted and written back
# first (untimed), so that no run pays for truncating an earlier output or waits on its writeback.
settle() {
  rm -f "$work"/*.out
  sync
}
# One timed run of a shell command: appends "label seconds peak-KB" to $work/runs. The wall time
# is taken around /usr/bin/time (which gives the peak memory), to the millisecond, the same way
# for every label.
run() {
  local label=$1 command=$2
  local start end t mem
  settle
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$work/time" sh -c "$command" >/dev/null 2>&1 || echo "run_bench: $label failed" >&2
  end=$EPOCHREALTIME
  mem=$(tail -n 1 "$work/time")
  t=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", b - a}')
  printf '%s %s %s\n' "$label" "$t" "$mem" >>"$work/runs"
}
# Commands: kestrun listing HIVE [OPTION...] to a new file (an argument that begins with "/" is
# an option, so the output file is named relative to $work), to redirected standard output, and
# the copy limit: reading HIVE, then writing SIZE bytes.
to_file() { local hive=$1; shift; printf '%s\n' "cd '$work' && '$kestrun' /h '$hive' '\\' /s $* /n list.out"; }
to_stdout() { printf '%s\n' "'$kestrun' /h '$1' '\\' /s >'$work/stdout.out'"; }
copy_limit() { printf '%s\n' "cat '$1' >/dev/null && head -c $2 /dev/zero >'$work/copy.out'"; }
# kestrun comparing CURRENT with the baseline BASE ("/c"), to a new file.
compare() { printf '%s\n' "cd '$work' && '$kestrun' /h '$1' /c '$2' '\\' /s /n compare.out"; }

# Untimed first listings: they give the listing sizes for the copy limits, bring the hives into
# the page cache, and check that the dirty hive with its logs lists exactly as the clean hive
# they lead to.
file_size() { sh -c "$(to_file "$1")" && stat -c %s "$work/list.out"; }
stdout_size() { sh -c "$(to_stdout "$1")" && stat -c %s "$work/stdout.out"; }
real_file=$(file_size "$real")
real_stdout=$(stdout_size "$real")
large_file=$(file_size "$large")
large_stdout=$(stdout_size "$large")
sh -c "cd '$work' && '$kestrun' /h '$dirty' '\\' /s /n dirty.keep && '$kestrun' /h '$dirty.recovered' '\\' /s /n recovered.keep" 2>/dev/null
if cmp -s "$work/dirty.keep" "$work/recovered.keep"; then same=yes; else same=NO; fi
rm -f "$work"/*.keep "$work"/*.out

for ((round = 1; round <= runs; round++)); do
  run real-file "$(to_file "$real")"
  run real-stdout "$(to_stdout "$real")"
  run real-copy-file "$(copy_limit "$real" "$real_file")"
  run real-copy-stdout "$(copy_limit "$real" "$real_stdout")"
  # "/u" adds the deleted-record scan of the hive's unused space, one pass over the bins shared
  # among the cores as the listing is, and each key's claims in the walk.
  run real-file-u "$(to_file "$real" /u)"
  # "/j": the same keys and values as JSON Lines, UTF-8 to a file.
  run real-json "$(to_file "$real" /j)"
  # "/x": the same keys and values as a registry editor file, UTF-16 to a file.
  run real-reg "$(to_file "$real" /x)"
  run real-compare-twin "$(compare "$twin" "$real")"
  run twin-file "$(to_file "$twin")"
  run real-compare-copy "$(compare "$real" "$work/copy.hiv")"
  run real-clean "$(to_file "$dirty.recovered")"
  run real-dirty "$(to_file "$dirty")"
  if [ "$peers" != no ] && command -v hivexml >/dev/null; then
    run hivexml "hivexml '$real' >'$work/peer.out'"
  fi
  if [ -n "$baseline" ]; then
    run baseline-file "cd '$work' && '$baseline' /h '$real' '\\' /s /n list.out"
  fi
  run large-file "$(to_file "$large")"
  run large-stdout "$(to_stdout "$large")"
  run large-copy-file "$(copy_limit "$large" "$large_file")"
  run large-copy-stdout "$(copy_limit "$large" "$large_stdout")"
  run large-file-u "$(to_file "$large" /u)"
  run small-file "$(to_file "$small")"
  run small-stdout "$(to_stdout "$small")"
  run small-json "$(to_file "$small" /j)"
done
if [ "$peers" != no ]; then
  for peer in reglookup regfexport; do
    command -v "$peer" >/dev/null && run "$peer" "$peer '$real' >'$work/peer.out'"
  done
fi

# The best time and the highest peak memory of each label, in the order first run.
awk '{ if (!($1 in t)) { order[++n]=$1; t[$1]=$2; m[$1]=$3 }
       if ($2 < t[$1]) t[$1]=$2; if ($3 > m[$1]) m[$1]=$3 }
     END { for (i=1;i<=n;i++) print order[i], t[order[i]], m[order[i]] }' "$work/runs" >"$work/best"
printf 'cores: %s (nproc); best of %s rounds; a shared machine makes every figure rough\n' "$(nproc)" "$runs"
awk -v realsize="$(stat -c %s "$real")" -v largesize="$(stat -c %s "$large")" -v smallsize="$(stat -c %s "$small")" -v same="$same" \
    -v rf="$real_file" -v rs="$real_stdout" -v lf="$large_file" -v ls="$large_stdout" '
  function mb(bytes) { return bytes / 1e6 }
  function ratio(a, b) { return (t[b] > 0 ? t[a] / t[b] : 0) }
  { name[NR]=$1; t[$1]=$2; mem[$1]=$3 * 1024 }
  END {
    printf "\nreal-like hive (main figure): %.1f MB; listing %.1f MB to a file (UTF-16), %.1f MB to standard output\n", mb(realsize), mb(rf), mb(rs)
    for (i=1;i<=NR;i++) if (name[i] !~ /^(large|small)-/)
      printf "  %-18s %8.3f s  %6.2fx real-file  peak %7.1f MB\n", name[i], t[name[i]], ratio(name[i], "real-file"), mb(mem[name[i]])
    printf "\"/s\" to a new file / copy limit: %.2fx (goal <= 1.2)\n", ratio("real-file", "real-copy-file")
    printf "redirected standard output / its copy limit: %.2fx (goal <= 1.5)\n", ratio("real-stdout", "real-copy-stdout")
    if (t["hivexml"] > 0) printf "hivexml / kestrun file: %.2fx (goal >= 6)\n", ratio("hivexml", "real-file")
    split("real-file real-stdout real-json real-reg", runs, " ")
    for (i=1;i<=4;i++) printf "%s peak memory: %.1f MB = hive + %.1f MB (goal <= hive + 64 MB)\n", runs[i], mb(mem[runs[i]]), mb(mem[runs[i]] - realsize)
    printf "kestrun file /u / kestrun file: %.2fx (goal <= 1.15)\n", ratio("real-file-u", "real-file")
    printf "kestrun /j / kestrun file: %.2fx (goal <= 1.2)\n", ratio("real-json", "real-file")
    printf "kestrun /x / kestrun file: %.2fx (goal <= 1.2)\n", ratio("real-reg", "real-file")
    printf "dirty with logs / recovered clean: %.2fx (goal <= 1.15); same listing: %s\n", ratio("real-dirty", "real-clean"), same
    printf "/c changed twin / listing of the twin: %.2fx (goal <= 1.0)\n", ratio("real-compare-twin", "twin-file")
    printf "/c identical copy / listing of the hive: %.2fx (goal <= 0.7)\n", ratio("real-compare-copy", "real-file")
    printf "/c peak memory: %.1f MB = two hives + %.1f MB (goal <= two hives + 64 MB)\n", mb(mem["real-compare-twin"] > mem["real-compare-copy"] ? mem["real-compare-twin"] : mem["real-compare-copy"]), mb((mem["real-compare-twin"] > mem["real-compare-copy"] ? mem["real-compare-twin"] : mem["real-compare-copy"]) - 2 * realsize)
    if (t["baseline-file"] > 0) printf "kestrun file / baseline file: %.2fx\n", ratio("real-file", "baseline-file")
    printf "\nlarge-value hive: %.1f MB; listing %.1f MB to a file, %.1f MB to standard output\n", mb(largesize), mb(lf), mb(ls)
    printf "  file %.3f s / copy limit %.3f s: %.2fx;  standard output %.3f s / copy limit %.3f s: %.2fx\n", t["large-file"], t["large-copy-file"], ratio("large-file", "large-copy-file"), t["large-stdout"], t["large-copy-stdout"], ratio("large-stdout", "large-copy-stdout")
    printf "  file /u %.3f s / file: %.2fx (goal <= 1.15)\n", t["large-file-u"], ratio("large-file-u", "large-file")
    printf "  peak memory: file %.1f MB, standard output %.1f MB (hive + %.1f MB)\n", mb(mem["large-file"]), mb(mem["large-stdout"]), mb((mem["large-file"] > mem["large-stdout"] ? mem["large-file"] : mem["large-stdout"]) - largesize)
    printf "\nsmall hive: %.2f MiB\n", smallsize / 1048576
    split("small-file small-stdout small-json", small, " ")
    for (i=1;i<=3;i++) printf "  %-13s %6.3f s  peak %5.1f MiB = hive + %4.1f MiB (goal <= hive + 16 MiB)\n", small[i], t[small[i]], mem[small[i]] / 1048576, (mem[small[i]] - smallsize) / 1048576
  }' "$work/best"

# Small hives, every form: peak memory against the hive's size + 16 MiB. The hives: the small one
# above, a real-like one just under 16 MiB (listed by one thread, as every hive under 16 MiB is),
# and the real hives of the shared folder (KESTRUN_SHARED_HIVES, by default ../shared/hives
# beside the clone), where it is there. "/c" compares the hive with itself, which is read once
# where no log changes it; a dirty hive's two sides are two images (the hive as stored, and with
# its logs), and its goal is twice the hive's size + 16 MiB.
near16=$work/near16.hiv
"$build/make_big_hive" "$near16" 0.108 real
shared=${KESTRUN_SHARED_HIVES:-../shared/hives}
small_hives=("$small" "$near16")
if [ -d "$shared" ]; then
  while IFS= read -r -d '' hive; do
    case $hive in *.md | *.[Ll][Oo][Gg] | *.[Ll][Oo][Gg][12] | *.recovered) continue ;; esac
    small_hives+=("$hive")
  done < <(find "$shared" -type f -print0 | sort -z)
else
  echo "run_bench: no shared hives at $shared; only the generated small hives are measured" >&2
fi
# The peak memory in KiB of one run of kestrun with ARGS... (standard output to a file).
peak_of() { /usr/bin/time -f "%M" -o "$work/time" "$kestrun" "$@" >"$work/stdout.out" 2>"$work/stderr.out" || true; tail -n 1 "$work/time"; }
printf '\nsmall hives, peak memory above the hive (MiB; goal <= 16, /c of a dirty hive above two hives):\n'
printf '  %-34s %8s %6s %6s %6s %6s %6s %6s\n' hive "MiB" file stdout /j /x /u /c
over=0
for hive in "${small_hives[@]}"; do
  size=$(stat -c %s "$hive")
  [ "$size" -lt $((16 << 20)) ] || continue
  line=$(printf '  %-34s %8.2f' "$(basename "$hive")" "$(awk -v s="$size" 'BEGIN{print s / 1048576}')")
  for form in file stdout j x u c; do
    rm -f "$work/small.out"
    case $form in
      file) kb=$(peak_of /h "$hive" '\' /s /n "$work/small.out") ;;
      stdout) kb=$(peak_of /h "$hive" '\' /s) ;;
      j) kb=$(peak_of /h "$hive" '\' /s /j) ;;
      x) kb=$(peak_of /h "$hive" '\' /s /x) ;;
      u) kb=$(peak_of /h "$hive" '\' /s /u) ;;
      c) kb=$(peak_of /h "$hive" /c "$hive" '\' /s) ;;
    esac
    sides=1
    [ "$form" = c ] && grep -q 'Transaction log was applied' "$work/stderr.out" && sides=2
    above=$(awk -v kb="$kb" -v s="$size" -v n="$sides" 'BEGIN{printf "%.1f", (kb * 1024 - n * s) / 1048576}')
    awk -v a="$above" 'BEGIN{exit !(a > 16)}' && over=$((over + 1)) && above="$above!"
    line+=$(printf ' %6s' "$above")
  done
  printf '%s\n' "$line"
done
[ "$over" -eq 0 ] && echo "  every form of every hive within its goal" || echo "  $over runs past their goal (marked !)"
