#!/bin/sh
# Times a default run and a -vpwarn run of the same archive (freedoom2.wad
# unless named) and prints the ratio: what the visplane analysis costs on
# top of building. Usage: bench/analysis_ratio.sh [build-dir] [archive] [runs]
set -e
build=${1:-build}
archive=${2:-/usr/share/games/doom/freedoom2.wad}
runs=${3:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The median wall time of a command over the runs, in seconds.
median() {
  for i in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' 
  done | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

plain=$(median "$build/kelnor" -noprog "$archive" -o "$out/plain.wad")
warn=$(median "$build/kelnor" -noprog -vpwarn "$archive" -o "$out/warn.wad")
awk -v name="$(basename "$archive")" -v p="$plain" -v w="$warn" \
  'BEGIN { printf "%s: default %.2f s, -vpwarn %.2f s, ratio %.1f\n", name, p, w, w / p }' 
