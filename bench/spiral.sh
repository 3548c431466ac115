#!/bin/sh
# Times KELNOR against zdbsp on maps whose partition tree is as deep as a tree
# can be: kelnor-mapgen's spiral shape (a hall round a thin band wound as a
# spiral), whose tree is a chain about half as high as the map has lines,
# each level a little shorter than the one above it. Scored afresh at every
# level, such a tree costs time growing with the cube of the map's size
# (3,000 lines took 3.2 s, 9,000 lines 47 s, 30,000 lines hours); with the
# candidates' counts carried down the chain it grows with the square, as the
# lists the chain is made of do (one thread: 30,000 lines 7.0 s, and 5.2 s
# once a candidate clear of a level's changed segs takes them all at once
# and the halves' boxes are measured as they are divided; zdbsp 1.55 s).
#
# For each size it prints the tree's heights, the median wall time of KELNOR
# on one thread and on its default threads and of zdbsp, and holds KELNOR on
# one thread to a budget: at most 6 times zdbsp's time and a quarter of a
# second more ("over budget" where it took longer). The runs alternate, so
# that a busy machine slows all alike. Exits 1 when any size is over budget.
#
# Usage: bench/spiral.sh [build-dir] [runs] [lines...]
#   Without sizes: 3000 6000 9000 30000.
set -e
build=${1:-build}
runs=${2:-3}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 3000 6000 9000 30000
kelnor="$build/kelnor"
mapgen="$build/kelnor-mapgen"
for program in "$kelnor" "$mapgen"; do
  [ -x "$program" ] || { echo "spiral.sh: $program is not built" >&2; exit 1; }
done
. "$(dirname "$0")/need_zdbsp.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wall seconds of one run.
measure() {
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "spiral.sh: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) / 1e9 }'
}

median() { sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }

over=0
threads=$(nproc 2>/dev/null || echo 1)
printf "%7s %14s %9s %9s %9s %7s %9s  %s\n" lines heights kelnor1_s kelnor_s zdbsp_s ratio1 budget_s verdict
echo "(kelnor1: KELNOR_THREADS=1; kelnor: default, $threads threads; budget: 6 x zdbsp + 0.25 s, for kelnor1)"
for lines in "$@"; do
  path="$work/spiral$lines.wad"
  "$mapgen" --seed 1 --lines "$lines" --shape spiral -o "$path" >/dev/null
  heights=$(KELNOR_THREADS=1 "$kelnor" -noprog "$path" -o "$work/kelnor_out.wad" 2>/dev/null |
    sed -n 's/^Heights of left and right subtrees = \(.*\)$/\1/p')
  : >"$work/kelnor1_times"
  : >"$work/kelnor_times"
  : >"$work/zdbsp_times"
  for i in $(seq "$runs"); do
    measure env KELNOR_THREADS=1 "$kelnor" -noprog "$path" -o "$work/kelnor_out.wad" >>"$work/kelnor1_times"
    measure zdbsp -o "$work/zdbsp_out.wad" "$path" >>"$work/zdbsp_times"
    measure env -u KELNOR_THREADS "$kelnor" -noprog "$path" -o "$work/kelnor_out.wad" >>"$work/kelnor_times"
  done
  kelnor1_s=$(median <"$work/kelnor1_times")
  kelnor_s=$(median <"$work/kelnor_times")
  zdbsp_s=$(median <"$work/zdbsp_times")
  line=$(awk -v l="$lines" -v h="$heights" -v k1="$kelnor1_s" -v k="$kelnor_s" -v z="$zdbsp_s" \
    'BEGIN { b = 6 * z + 0.25
             printf "%7s %14s %9.3f %9.3f %9.3f %7.2f %9.3f  %s\n", l, h, k1, k, z, (z > 0 ? k1 / z : 0), b,
                    (k1 > b ? "over budget" : "ok") }')
  echo "$line"
  case "$line" in *"over budget") over=1 ;; esac
  rm -f "$path" "$work/kelnor_out.wad" "$work/zdbsp_out.wad"
done
exit $over
