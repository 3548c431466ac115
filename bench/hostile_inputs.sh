#!/bin/sh
# Times the programs on the damaged archives of tests/data/hostile that once
# took them minutes or gigabytes, and holds each run to a budget: judging a
# damaged map must take time linear in its size, so each of these small
# archives gets a few seconds; the one-room map of 33.5 million views gets
# its views' time and a memory budget that holds no view. Prints the status,
# wall time and peak memory of every run and "over budget" where one took
# more; exits 1 when any did.
# Usage: bench/hostile_inputs.sh [build-dir] [budget-seconds]
set -e
build=${1:-build}
budget=${2:-3}
data=$(dirname "$0")/../tests/data/hostile
for program in kelnor kelnor-check; do
  [ -x "$build/$program" ] || { echo "hostile_inputs.sh: $build/$program is not built" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
over=0

# run NAME SECONDS PEAK-KB PROGRAM ARGS...: one timed run, its output thrown away.
run() {
  name=$1
  seconds_budget=$2
  peak_budget=$3
  shift 3
  start=$(date +%s.%N)
  set +e
  /usr/bin/time -f "%M" -o "$work/peak" "$@" >/dev/null 2>&1
  status=$?
  set -e
  end=$(date +%s.%N)
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
  peak=$(tail -n 1 "$work/peak")
  verdict=$(awk -v s="$seconds" -v b="$seconds_budget" -v p="$peak" -v m="$peak_budget" \
    'BEGIN { print (s > b || p > m) ? "over budget" : "ok" }')
  [ "$verdict" = ok ] || over=1
  printf '%-52s status %3d  %7s s  %8s KB  %s\n' "$name" "$status" "$seconds" "$peak" "$verdict"
}

small=262144
run "check --strict checker-strict-slow" "$budget" $small "$build/kelnor-check" --strict "$data/checker-strict-slow.wad"
run "check --vanilla checker-vanilla-slow" "$budget" $small "$build/kelnor-check" --vanilla "$data/checker-vanilla-slow.wad"
run "check checker-overlapping-subsectors" "$budget" $small "$build/kelnor-check" "$data/checker-overlapping-subsectors.wad"
run "check --vanilla checker-shared-children" "$budget" $small "$build/kelnor-check" --vanilla "$data/checker-shared-children.wad"
run "check checker-shared-block-lists" "$budget" $small "$build/kelnor-check" "$data/checker-shared-block-lists.wad"
run "check checker-blockmap-slow" "$budget" $small "$build/kelnor-check" "$data/checker-blockmap-slow.wad"
run "check checker-wide-lines-slow" "$budget" $small "$build/kelnor-check" "$data/checker-wide-lines-slow.wad"
run "check --vanilla checker-blockmap-slow" "$budget" $small "$build/kelnor-check" --vanilla "$data/checker-blockmap-slow.wad"
cp "$data/aliased-lumps-slow-vpmark.wad" "$work/in.wad"
run "kelnor -vpmark -thold 100 aliased-lumps (1 thread)" "$budget" $small env KELNOR_THREADS=1 "$build/kelnor" -noprog -vpmark -thold 100 \
  "$work/in.wad" -o "$work/out.wad"
# 33.5 million views: about a microsecond of one thread each.
run "check --vanilla --dump checker-huge-room" 120 $small "$build/kelnor-check" --vanilla --dump /dev/null \
  "$data/checker-huge-room.wad"
exit $over
