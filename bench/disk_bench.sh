#!/usr/bin/env bash
# Lists a large generated hive from inside an NTFS image ("/h IMAGE#/PATH") and as a plain file,
# side by side, best of several rounds; the goal is within 10% of the plain file. The image is made
# with mkntfs and a FUSE mount of ntfs-3g (as root; skipped with a message without them). The hive
# is planted twice: as written (fragmented where the volume has holes) and NTFS-compressed.
#   bench/disk_bench.sh [scale]     (scale of bench/make_big_hive's real-like hive; default 0.3)
# KESTRUN_BENCH_RUNS=<n>: rounds (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
scale=${1:-0.3}
runs=${KESTRUN_BENCH_RUNS:-5}
for tool in mkntfs ntfs-3g setfattr; do
  command -v $tool >/dev/null || { echo "disk bench: SKIP: $tool is missing"; exit 0; }
done
[ -e /dev/fuse ] || { echo "disk bench: SKIP: no /dev/fuse"; exit 0; }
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
ntfs-3g "$work/disk.img" "$work/mnt" -o compression
mkdir -p "$work/mnt/Windows/System32/config" "$work/mnt/comp"
setfattr -h -v 0x00000800 -n system.ntfs_attrib_be "$work/mnt/comp"
cp "$work/real.hiv" "$work/mnt/Windows/System32/config/SOFTWARE"
cp "$work/real.hiv" "$work/mnt/comp/SOFTWARE"
umount "$work/mnt"
sync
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
file=$(best "$work/real.hiv")
plain=$(best "$work/disk.img#/Windows/System32/config/SOFTWARE")
packed=$(best "$work/disk.img#/comp/SOFTWARE")
printf 'hive of %d bytes, /s to a file, best of %d:\n' "$size" "$runs"
printf '  plain file            %6.2f s\n' "$file"
printf '  inside the image      %6.2f s  (%.2f times; the goal is 1.10)\n' "$plain" "$(awk "BEGIN{print $plain / $file}")"
printf '  compressed in it      %6.2f s  (%.2f times)\n' "$packed" "$(awk "BEGIN{print $packed / $file}")"
