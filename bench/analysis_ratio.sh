#!/bin/sh
# Times a default run and a -vpwarn run of the same archive (freedoom2.wad
# unless named), with KELNOR_THREADS=1 and with the default threads, and
# prints the ratio: what the visplane analysis costs on top of building. When
# zdbsp is installed, also the -vpwarn run against zdbsp's default run, which
# on the default threads should stay within 3 times zdbsp's.
# Usage: bench/analysis_ratio.sh [build-dir] [archive] [runs]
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

zdbsp=
if command -v zdbsp >/dev/null 2>&1; then zdbsp=$(median zdbsp -o "$out/zdbsp.wad" "$archive"); fi
for threads in 1 default; do
  if [ "$threads" = default ]; then run="env -u KELNOR_THREADS"; else run="env KELNOR_THREADS=$threads"; fi
  plain=$(median $run "$build/kelnor" -noprog "$archive" -o "$out/plain.wad")
  warn=$(median $run "$build/kelnor" -noprog -vpwarn "$archive" -o "$out/warn.wad")
  awk -v name="$(basename "$archive")" -v t="$threads" -v p="$plain" -v w="$warn" -v z="$zdbsp" \
    'BEGIN { printf "%s, threads %s: default %.2f s, -vpwarn %.2f s, ratio %.1f", name, t, p, w, w / p;
             if (z != "") printf "; -vpwarn against zdbsp default (%.2f s): %.2f%s", z, w / z,
                                 (t == "default" ? (w / z <= 3 ? " (target 3: ok)" : " (target 3: over)") : "");
             printf "\n" }'
done 
