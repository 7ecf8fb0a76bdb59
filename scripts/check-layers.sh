#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a layer above its own (see CONTRIBUTING.md).
# Ranks: front 5 > listing 4 > registry 3 > hive, output 2 > text, platform 1. A file may include
# its own folder and folders of strictly lower rank. Unit tests and the OS entry points are exempt.
set -euo pipefail
cd "$(dirname "$0")/.."
rank() { case $1 in front) echo 5;; listing) echo 4;; registry) echo 3;; hive|output) echo 2;; text|platform) echo 1;; *) echo 0;; esac; }
found=$(git grep -n '#include "' -- 'src/*.h' 'src/*.cc' | while IFS= read -r line; do
  file=${line%%:*}
  inc=$(sed -n 's/.*#include "\([a-z_]*\)\/.*/\1/p' <<<"${line#*:}")
  from=$(cut -d/ -f2 <<<"$file")
  case $file in src/platform/*/main.cc|*_test.cc) continue;; esac
  [ -n "$inc" ] && [ "$inc" != "$from" ] && [ "$(rank "$inc")" -ge "$(rank "$from")" ] && echo "$file includes $inc/"
done || true)
if [ -n "$found" ]; then
  echo "$found"
  echo "upward includes: a layer may include only its own folder and lower layers" >&2
  exit 1
fi
