#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan+UBSan), replays every kept input of each, then
# fuzzes each for the given number of seconds (default 60) from its seeds:
#   hive_fuzzer: a hive image (fuzz/seeds, fuzz/regressions, the fixture hives and the shared
#   real hives when they are there);
#   log_fuzzer: a hive with its transaction logs (fuzz/log_seeds, fuzz/log_regressions and the
#   shared dirty hive with its logs, as make_log_seeds lays them out);
#   disk_fuzzer: a disk or volume image (fuzz/disk_regressions, and seeds of 1 MiB that
#   tests/disk/disk_images.py makes with mkntfs and ntfs-3g, where they and /dev/fuse are there);
#   container_fuzzer: an E01, VHD, VHDX, QCOW2 or VMDK (seeds that tests/disk/containers.py makes
#   with qemu-img and ewfacquire, where they are there).
#   scripts/fuzz.sh [seconds] [corpus-dir]      (the other targets' corpora are corpus-dir-log,
#   corpus-dir-disk and corpus-dir-container)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
corpus=${2:-build/fuzz/corpus}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target hive_fuzzer log_fuzzer disk_fuzzer container_fuzzer
mkdir -p "$corpus" "$corpus-log" "$corpus-disk" "$corpus-container" build/fuzz/artifacts
# The shared real hives (their folder is the build's KESTRUN_SHARED_HIVES) join the kept inputs
# when they are there; the shared dirty hive and its logs become one log_fuzzer input (hive size,
# LOG1 size, hive, LOG1, LOG2).
hives=$(sed -n 's/^KESTRUN_SHARED_HIVES:[A-Z]*=//p' build/fuzz/CMakeCache.txt)
shared=()
shared_log_seed=()
if [ -n "$hives" ] && [ -d "$hives" ]; then
  shared=("$hives")
  dirty=$hives/dirty
  mkdir -p build/fuzz/shared-log-seeds
  python3 - "$dirty" build/fuzz/shared-log-seeds/transactions_NTUSER <<'PY'
import struct, sys
d = sys.argv[1]
hive = open(d + "/transactions_NTUSER.DAT", "rb").read()
log1 = open(d + "/transactions_ntuser.dat.log1", "rb").read()
log2 = open(d + "/transactions_ntuser.dat.log2", "rb").read()
open(sys.argv[2], "wb").write(struct.pack("<II", len(hive), len(log1)) + hive + log1 + log2)
PY
  shared_log_seed=(build/fuzz/shared-log-seeds)
else
  echo "fuzz: SKIP the shared real hives: ${hives:-their folder} is missing"
fi
# The disk images are made anew each run (a message says why where they cannot be).
disk_seeds=()
rm -rf build/fuzz/disk-seeds
if python3 tests/disk/disk_images.py --seeds build/fuzz/disk-seeds; then
  disk_seeds=(build/fuzz/disk-seeds)
fi
[ -d fuzz/disk_regressions ] && disk_seeds+=(fuzz/disk_regressions)
rm -rf build/fuzz/container-seeds
python3 tests/disk/containers.py --seeds build/fuzz/container-seeds
container_seeds=()
[ -n "$(ls -A build/fuzz/container-seeds 2>/dev/null)" ] && container_seeds=(build/fuzz/container-seeds)
hive_inputs=(fuzz/seeds tests/fixtures tests/fixtures/evidence "${shared[@]}")
log_inputs=(fuzz/log_seeds "${shared_log_seed[@]}")
# Every kept input must pass (a crash, leak or sanitizer report fails the run).
build/fuzz/hive_fuzzer -runs=0 "${hive_inputs[@]}" fuzz/regressions 2>&1 | tail -n 3
build/fuzz/log_fuzzer -runs=0 "${log_inputs[@]}" fuzz/log_regressions 2>&1 | tail -n 3
[ ${#disk_seeds[@]} -eq 0 ] || build/fuzz/disk_fuzzer -runs=0 "${disk_seeds[@]}" 2>&1 | tail -n 3
[ ${#container_seeds[@]} -eq 0 ] || build/fuzz/container_fuzzer -runs=0 "${container_seeds[@]}" 2>&1 | tail -n 3
[ "$seconds" -gt 0 ] || exit 0
run() {
  local fuzzer=$1 max_len=$2 dir=$3; shift 3
  "build/fuzz/$fuzzer" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds" \
    -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1 \
    "$dir" "$@" 2>&1 | grep -E '^(stat::|#[0-9]+ *DONE)|ERROR|SUMMARY' || true
}
run hive_fuzzer 65536 "$corpus" "${hive_inputs[@]}"
run log_fuzzer 131072 "$corpus-log" "${log_inputs[@]}"
run disk_fuzzer 1048576 "$corpus-disk" "${disk_seeds[@]}"
run container_fuzzer 1048576 "$corpus-container" "${container_seeds[@]}"
if ls build/fuzz/artifacts/* >/dev/null 2>&1; then
  echo "fuzz: findings in build/fuzz/artifacts" >&2
  exit 1
fi
