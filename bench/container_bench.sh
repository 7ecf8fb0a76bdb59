#!/usr/bin/env bash
# Lists a large generated hive from inside an NTFS volume image held in each container kind
# ("/h CONTAINER#/PATH") against the same raw image, best of several rounds; the goals are 1.5
# times the raw image for an E01 and 1.2 times for every other kind. The volume is made with mkntfs
# and a FUSE mount of ntfs-3g, the containers with qemu-img and ewfacquire (as root; each skipped
# with a message where its tool is missing).
#   bench/container_bench.sh [scale]     (scale of bench/make_big_hive's real-like hive; default 0.3)
# KESTRUN_BENCH_RUNS=<n>: rounds (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
scale=${1:-0.3}
runs=${KESTRUN_BENCH_RUNS:-5}
for tool in mkntfs ntfs-3g; do
  command -v $tool >/dev/null || { echo "container bench: SKIP: $tool is missing"; exit 0; }
done
[ -e /dev/fuse ] || { echo "container bench: SKIP: no /dev/fuse"; exit 0; }
build=build/default
cmake --preset default >/dev/null
cmake --build --preset default --target kestrun make_big_hive >/dev/null
work=$(mktemp -d)
trap 'umount "$work/mnt" 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/make_big_hive" "$work/real.hiv" "$scale" real >/dev/null
size=$(stat -c %s "$work/real.hiv")
truncate -s $((size * 3 + 64 * 1024 * 1024)) "$work/disk.img"
mkntfs -F -q -Q "$work/disk.img" >/dev/null 2>&1
mkdir "$work/mnt"
ntfs-3g "$work/disk.img" "$work/mnt"
mkdir -p "$work/mnt/Windows/System32/config"
cp "$work/real.hiv" "$work/mnt/Windows/System32/config/SOFTWARE"
umount "$work/mnt"
sync
kinds=()
if command -v ewfacquire >/dev/null; then
  ewfacquire -u -q -t "$work/disk" -c deflate:fast -f encase6 -C c -D d -e e -E 1 -N n "$work/disk.img" \
    </dev/null >/dev/null 2>&1
  kinds+=("E01:disk.E01:1.5")
else
  echo "container bench: SKIP E01: ewfacquire is missing"
fi
if command -v qemu-img >/dev/null; then
  qemu-img convert -f raw -O vpc -o subformat=dynamic,force_size=on "$work/disk.img" "$work/disk.vhd"
  qemu-img convert -f raw -O vhdx "$work/disk.img" "$work/disk.vhdx"
  qemu-img convert -f raw -O qcow2 "$work/disk.img" "$work/disk.qcow2"
  qemu-img convert -f raw -O qcow2 -c "$work/disk.img" "$work/packed.qcow2"
  qemu-img convert -f raw -O vmdk "$work/disk.img" "$work/disk.vmdk"
  qemu-img convert -f raw -O vmdk -o subformat=streamOptimized "$work/disk.img" "$work/stream.vmdk"
  kinds+=("VHD:disk.vhd:1.2" "VHDX:disk.vhdx:1.2" "QCOW2:disk.qcow2:1.2" "QCOW2 compressed:packed.qcow2:1.2"
          "VMDK sparse:disk.vmdk:1.2" "VMDK stream-optimised:stream.vmdk:1.2")
else
  echo "container bench: SKIP VHD, VHDX, QCOW2, VMDK: qemu-img is missing"
fi
kestrun=$(pwd)/$build/kestrun
best() {  # best wall time of $runs runs of the listing of hive $1 to a file
  local t best=""
  for _ in $(seq "$runs"); do
    rm -f "$work/out.txt"
    t=$( { /usr/bin/time -f %e "$kestrun" /h "$1" '\' /s "$work/out.txt" >/dev/null; } 2>&1 | tail -n 1)
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}
path=Windows/System32/config/SOFTWARE
raw=$(best "$work/disk.img#/$path")
printf 'hive of %d bytes in a volume of %d bytes, /s to a file, best of %d:\n' "$size" "$(stat -c %s "$work/disk.img")" "$runs"
printf '  %-24s %6.2f s\n' "raw image" "$raw"
for entry in "${kinds[@]}"; do
  IFS=: read -r label file goal <<<"$entry"
  t=$(best "$work/$file#/$path")
  printf '  %-24s %6.2f s  (%.2f times; the goal is %s)\n' "$label" "$t" "$(awk "BEGIN{print $t / $raw}")" "$goal"
done
