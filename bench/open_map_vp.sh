#!/bin/sh
# Times kelnor -vp on one thread on generated open halls of 10,000, 20,000
# and 60,000 lines (--shape triangles: one sector, small triangles of
# two-sided lines on open floor). With no seg balance the visplane-aware
# chooser peels a few triangles off the hall at each level, a chain of
# nodes about a tenth as high as the map has lines; the build must not grow
# with the square of the lines along it. Prints the wall time and peak
# memory of every run, the default options' time beside it, and "over
# budget" where -vp took more than its budget; exits 1 when any did.
# Usage: bench/open_map_vp.sh [build-dir]
set -e
build=${1:-build}
for program in kelnor kelnor-mapgen; do
  [ -x "$build/$program" ] || { echo "open_map_vp.sh: $build/$program is not built" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
over=0

# timed NAME BUDGET ARGS...: one run of kelnor on one thread; sets seconds.
timed() {
  name=$1
  seconds_budget=$2
  shift 2
  start=$(date +%s.%N)
  env KELNOR_THREADS=1 /usr/bin/time -f "%M" -o "$work/peak" "$build/kelnor" -noprog "$@" -o "$work/out.wad" >/dev/null 2>&1
  end=$(date +%s.%N)
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
  peak=$(tail -n 1 "$work/peak")
  verdict=$(awk -v s="$seconds" -v b="$seconds_budget" 'BEGIN { print (b > 0 && s > b) ? "over budget" : "ok" }')
  [ "$verdict" = ok ] || over=1
  printf '%-34s %7s s  %8s KB  %s\n' "$name" "$seconds" "$peak" "$verdict"
}

# Budgets of the -vp builds; before the carried tallies counted the changed
# segs by boxes (one thread, idle machine) they took 10.6 s, 48.9 s and more
# than 300 s, then 1.14 s, 3.95 s and 34.6 s, and about 1.0 s, 3.3 s and
# 29 s once a candidate clear of a level's changed segs took them all at once.
for case in 10000:3 20000:8 60000:60; do
  lines=${case%%:*}
  budget=${case#*:}
  "$build/kelnor-mapgen" --shape triangles --lines "$lines" -o "$work/in.wad" >/dev/null
  timed "triangles $lines lines, default" 0 "$work/in.wad"
  timed "triangles $lines lines, -vp" "$budget" -vp "$work/in.wad"
done
exit $over
