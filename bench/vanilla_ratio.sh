#!/bin/sh
# Times kelnor-check --vanilla's scan of a whole archive (freedoom2.wad unless
# named) at the default settings against zdbsp's default run (`zdbsp -R`) of
# the same archive, alternating the two so that a busy machine slows both
# alike, and prints both medians and their ratio. The scan uses every core
# (KELNOR_THREADS to choose); zdbsp one.
# Usage: bench/vanilla_ratio.sh [build-dir] [archive] [runs]
set -e
build=${1:-build}
archive=${2:-/usr/share/games/doom/freedoom2.wad}
runs=${3:-3}
check="$build/kelnor-check"
[ -x "$check" ] || { echo "vanilla_ratio.sh: $check is not built" >&2; exit 1; }
. "$(dirname "$0")/need_zdbsp.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$archive" "$work/in.wad"

seconds() {
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
median() { sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }

: >"$work/scan"
: >"$work/zdbsp"
for i in $(seq "$runs"); do
  seconds "$check" --vanilla "$work/in.wad" >>"$work/scan"
  seconds zdbsp -R -o "$work/out.wad" "$work/in.wad" >>"$work/zdbsp"
done
scan=$(median <"$work/scan")
zdbsp=$(median <"$work/zdbsp")
awk -v name="$(basename "$archive")" -v s="$scan" -v z="$zdbsp" -v t="${KELNOR_THREADS:-$(nproc)}" \
  'BEGIN { printf "%s: kelnor-check --vanilla %.2f s (%s threads), zdbsp -R %.2f s, ratio %.1f\n", name, s, t, z, s / z }'
