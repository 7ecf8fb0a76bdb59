#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a layer above its own, or when files include
# each other in a loop (see CONTRIBUTING.md).
# Ranks: main 9 > front 8 > compare 7 > listing 6 > registry 5 > evidence 4 > hive, disk, output 3 >
# platform 2 > text 1. A file may include its own folder and folders of strictly lower rank. Unit tests are exempt.
set -euo pipefail
cd "$(dirname "$0")/.."
rank() { case $1 in main) echo 9;; front) echo 8;; compare) echo 7;; listing) echo 6;; registry) echo 5;; evidence) echo 4;;
  hive|disk|output) echo 3;; platform) echo 2;; text) echo 1;; *) echo 0;; esac; }
found=$(git grep -n '#include "' -- 'src/*.h' 'src/*.cc' | while IFS= read -r line; do
  file=${line%%:*}
  inc=$(sed -n 's/.*#include "\([a-z_]*\)\/.*/\1/p' <<<"${line#*:}")
  from=$(cut -d/ -f2 <<<"$file")
  case $file in *_test.cc) continue;; esac
  [ -n "$inc" ] && [ "$inc" != "$from" ] && [ "$(rank "$inc")" -ge "$(rank "$from")" ] && echo "$file includes $inc/"
done || true)
if [ -n "$found" ]; then
  echo "$found"
  echo "upward includes: a layer may include only its own folder and lower layers" >&2
  exit 1
fi

# Include cycles between files: a header and its source count as one file (walk.h with walk.cc),
# and each include of another file's header is an edge. tsort names the files of every loop.
edges=$(git grep -n '#include "' -- 'src/*.h' 'src/*.cc' ':!src/*_test.cc' |
  sed -n 's#^src/\([^:]*\)\.[hc]c*:[0-9]*:\#include "\([^"]*\)\.h".*#\1 \2#p' | awk '$1 != $2' | sort -u)
if ! loops=$(tsort <<<"$edges" 2>&1 >/dev/null) || [ -n "$loops" ]; then
  awk '/input contains a loop/ { if (l != "") print "include cycle: " l; l = ""; next }
       { sub(/^tsort: /, ""); l = l == "" ? $0 : l ", " $0 }
       END { if (l != "") print "include cycle: " l }' <<<"$loops"
  echo "include cycles: no two files may include each other, directly or through others" >&2
  exit 1
fi
