#!/bin/sh
# Times the visplane analysis (-vpwarn) on kelnor-mapgen's grid shape: a
# square of n by n sectors eight units a side, no wall between them, each with
# a floor and a light of its own, so that a view sees almost the whole square
# ahead behind hundreds of steps. Every view's work grows with the area it
# sees and the views grow with the map, so this is where the analysis's cost
# runs ahead of the map's size.
#
# For each size it prints the map's sectors, the CPU time (user + sys) and wall
# time of KELNOR on one thread (up to 50 x 50; larger squares take minutes
# there) and on its default threads, the growth of the CPU time against the
# previous size as a power of the sectors' growth, and holds the CPU time of the
# default run to a budget ("over budget" where it took longer). The budgets
# are about twice the figures of the current analysis (0.65, 6 and 124 s of
# CPU on 15 threads; the 100 by 100 square reaches the analysis's step bound
# at seg 35,234 of 40,000 and stops there), room for a busy machine; the
# analysis before its height shadows were passed over by distance took 246 s
# on the largest. A change that makes the analysis slower on such maps shows
# here first.
# Exits 1 when any size is over budget.
#
# Usage: bench/visplane_grid.sh [build-dir] [sizes...]
#   Without sizes: 30 50 100.
set -e
build=${1:-build}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 30 50 100
kelnor="$build/kelnor"
mapgen="$build/kelnor-mapgen"
for program in "$kelnor" "$mapgen"; do
  [ -x "$program" ] || { echo "visplane_grid.sh: $program is not built" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "visplane_grid.sh: /usr/bin/time is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CPU and wall seconds of one run, as "cpu wall".
measure() {
  /usr/bin/time -o "$work/rusage" -f "%U %S %e" "$@" >"$work/stdout" 2>/dev/null ||
    { echo "visplane_grid.sh: failed: $*" >&2; exit 1; }
  awk '{ printf "%.2f %.2f", $1 + $2, $3 }' "$work/rusage"
}

# CPU seconds allowed to the default run of an n by n square.
budget() {
  case "$1" in
    30) echo 1.5 ;;
    50) echo 12 ;;
    100) echo 220 ;;
    *) echo 0 ;;
  esac
}

over=0
threads=$(nproc 2>/dev/null || echo 1)
printf "%7s %7s %9s %9s %9s %9s %7s %9s  %s\n" size sectors cpu1_s wall1_s cpu_s wall_s growth budget_s verdict
echo "(1: KELNOR_THREADS=1; otherwise default, $threads threads; growth: CPU time as a power of the sectors against the size before)"
previous_sectors=
previous_cpu=
for size in "$@"; do
  path="$work/grid$size.wad"
  "$mapgen" --lines $((2 * size * (size + 1))) --shape grid -o "$path" >/dev/null
  one="- -"
  if [ "$size" -le 50 ]; then one=$(measure env KELNOR_THREADS=1 "$kelnor" -noprog -vpwarn "$path" -o "$work/out.wad"); fi
  all=$(measure env -u KELNOR_THREADS "$kelnor" -noprog -vpwarn "$path" -o "$work/out.wad")
  sectors=$((size * size))
  line=$(awk -v s="$size" -v n="$sectors" -v one="$one" -v all="$all" -v ps="$previous_sectors" -v pc="$previous_cpu" \
    -v b="$(budget "$size")" \
    'BEGIN { split(one, o, " "); split(all, a, " ")
             g = (ps != "" && pc > 0 && n > ps) ? sprintf("%.2f", log(a[1] / pc) / log(n / ps)) : "-"
             printf "%7s %7s %9s %9s %9.2f %9.2f %7s %9s  %s\n", s "x" s, n, o[1], o[2], a[1], a[2], g,
                    (b > 0 ? b : "-"), (b > 0 && a[1] > b ? "over budget" : "ok") }')
  echo "$line"
  case "$line" in *"over budget") over=1 ;; esac
  previous_sectors=$sectors
  previous_cpu=$(echo "$all" | cut -d' ' -f1)
  rm -f "$path" "$work/out.wad"
done
exit $over
