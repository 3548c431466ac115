#!/bin/sh
# Times KELNOR against zdbsp, another node builder from Debian, on the two
# freedoom archives and on generated single maps of about 4000, 16000 and
# 32000 linedefs in the shapes rooms (axis-aligned), turned (no collinear
# lines) and tiled (one pattern repeated). KELNOR runs with KELNOR_THREADS=1
# and with its default of one thread per hardware thread; the runs alternate
# with zdbsp's, so that a busy machine slows all alike. Prints per input the
# median wall time of each, KELNOR's times divided by zdbsp's, KELNOR's peak
# memory on the default threads next to the input's size, and the memory
# allowed: twice the input plus 64 MiB per worker thread. A second table
# times the generated map past every limit of the original nodes
# (triangles, 60000 linedefs) with extended nodes against zdbsp's: plain
# (kelnor, which writes them because the map needs them, against zdbsp -X)
# and compressed (kelnor -znod against zdbsp -z), with the peak memory and
# the NODES lump's size of each.
#
# Usage: bench/compare.sh [build-dir] [runs] [input...]
#   Without inputs, all of the above. An input is an archive path or a
#   generated map written as shape:lines (e.g. turned:32000); the second
#   table is printed only without inputs, or when "extended" is one.
set -e
build=${1:-build}
runs=${2:-3}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
kelnor="$build/kelnor"
mapgen="$build/kelnor-mapgen"
for program in "$kelnor" "$mapgen"; do
  [ -x "$program" ] || { echo "compare.sh: $program is not built" >&2; exit 1; }
done
. "$(dirname "$0")/need_zdbsp.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "extended" asks for the second table; the other inputs stay in order.
extended=no
count=$#
i=0
while [ "$i" -lt "$count" ]; do
  input=$1
  shift
  if [ "$input" = extended ]; then extended=yes; else set -- "$@" "$input"; fi
  i=$((i + 1))
done
first_table=yes
if [ $# -eq 0 ] && [ "$extended" = yes ]; then
  first_table=no
elif [ $# -eq 0 ]; then
  extended=yes
  set -- /usr/share/games/doom/freedoom1.wad /usr/share/games/doom/freedoom2.wad
  for shape in rooms turned tiled; do
    for lines in 4000 16000 32000; do set -- "$@" "$shape:$lines"; done
  done
fi

# Wall seconds and peak resident kilobytes of one run, as "seconds kilobytes".
measure() {
  start=$(date +%s%N)
  /usr/bin/time -o "$work/rusage" -f "%M" "$@" >/dev/null 2>&1 || { echo "compare.sh: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }') $(tail -n 1 "$work/rusage")"
}

median() { sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }

threads=$(nproc 2>/dev/null || echo 1)
if [ "$first_table" = yes ]; then
  printf "%-16s %7s %9s %9s %9s %7s %7s %11s %9s %9s\n" input lines kelnor1_s kelnor_s zdbsp_s ratio1 ratio \
    kelnor_MiB input_MiB allowed
  echo "(kelnor1: KELNOR_THREADS=1; kelnor: default, $threads threads)"
fi
for input in "$@"; do
  case "$input" in
    *:*)
      shape=${input%%:*}
      lines=${input##*:}
      path="$work/$shape$lines.wad"
      "$mapgen" --seed 3 --lines "$lines" --shape "$shape" -o "$path" >/dev/null
      name="$shape"
      ;;
    *)
      # A copy, so that the clean-up below never touches the original.
      path="$work/$(basename "$input")"
      cp "$input" "$path"
      name=$(basename "$input")
      lines=-
      ;;
  esac
  : >"$work/kelnor1_times"
  : >"$work/kelnor_times"
  : >"$work/zdbsp_times"
  for i in $(seq "$runs"); do
    measure env KELNOR_THREADS=1 "$kelnor" -noprog "$path" -o "$work/kelnor_out.wad" >>"$work/kelnor1_times"
    measure zdbsp -R -o "$work/zdbsp_out.wad" "$path" >>"$work/zdbsp_times"
    measure env -u KELNOR_THREADS "$kelnor" -noprog "$path" -o "$work/kelnor_out.wad" >>"$work/kelnor_times"
  done
  kelnor1_s=$(cut -d' ' -f1 "$work/kelnor1_times" | median)
  kelnor_s=$(cut -d' ' -f1 "$work/kelnor_times" | median)
  zdbsp_s=$(cut -d' ' -f1 "$work/zdbsp_times" | median)
  kelnor_kb=$(cut -d' ' -f2 "$work/kelnor_times" | sort -n | tail -n 1)
  input_bytes=$(wc -c <"$path")
  awk -v n="$name" -v l="$lines" -v k1="$kelnor1_s" -v k="$kelnor_s" -v z="$zdbsp_s" -v m="$kelnor_kb" \
    -v b="$input_bytes" -v t="$threads" \
    'BEGIN { printf "%-16s %7s %9.3f %9.3f %9.3f %7.2f %7.2f %11.1f %9.1f %9.1f\n", n, l, k1, k, z,
             (z > 0 ? k1 / z : 0), (z > 0 ? k / z : 0), m / 1024, b / 1048576, 2 * b / 1048576 + 64 * t }'
  rm -f "$path" "$work/kelnor_out.wad" "$work/zdbsp_out.wad"
done

[ "$extended" = yes ] || exit 0

# The size of the first NODES lump of an archive, in bytes.
nodes_size() {
  od -A n -t u4 -j 4 -N 8 "$1" | {
    read -r count offset
    i=0
    while [ "$i" -lt "$count" ]; do
      entry=$((offset + 16 * i))
      name=$(dd if="$1" bs=1 skip=$((entry + 8)) count=8 2>/dev/null | tr -d '\000')
      if [ "$name" = NODES ]; then
        od -A n -t u4 -j $((entry + 4)) -N 4 "$1" | tr -d ' '
        return
      fi
      i=$((i + 1))
    done
  }
}

path="$work/triangles60000.wad"
"$mapgen" --seed 1 --lines 60000 --shape triangles -o "$path" >/dev/null
echo
echo "Extended nodes: triangles, 60000 linedefs (past every limit of the original nodes), default threads"
printf "%-8s %9s %9s %7s %11s %10s %12s %11s\n" layout kelnor_s zdbsp_s ratio kelnor_MiB zdbsp_MiB \
  kelnor_NODES zdbsp_NODES
for layout in XNOD ZNOD; do
  if [ "$layout" = XNOD ]; then kelnor_flag=; zdbsp_flag=-X; else kelnor_flag=-znod; zdbsp_flag=-z; fi
  : >"$work/kelnor_times"
  : >"$work/zdbsp_times"
  for i in $(seq "$runs"); do
    # $kelnor_flag is empty or one flag: it is split on purpose.
    # shellcheck disable=SC2086
    measure env -u KELNOR_THREADS "$kelnor" -noprog $kelnor_flag "$path" -o "$work/kelnor_out.wad" \
      >>"$work/kelnor_times"
    measure zdbsp -R "$zdbsp_flag" -o "$work/zdbsp_out.wad" "$path" >>"$work/zdbsp_times"
  done
  kelnor_s=$(cut -d' ' -f1 "$work/kelnor_times" | median)
  zdbsp_s=$(cut -d' ' -f1 "$work/zdbsp_times" | median)
  kelnor_kb=$(cut -d' ' -f2 "$work/kelnor_times" | sort -n | tail -n 1)
  zdbsp_kb=$(cut -d' ' -f2 "$work/zdbsp_times" | sort -n | tail -n 1)
  awk -v n="$layout" -v k="$kelnor_s" -v z="$zdbsp_s" -v km="$kelnor_kb" -v zm="$zdbsp_kb" \
    -v kn="$(nodes_size "$work/kelnor_out.wad")" -v zn="$(nodes_size "$work/zdbsp_out.wad")" \
    'BEGIN { printf "%-8s %9.3f %9.3f %7.2f %11.1f %10.1f %12d %11d\n", n, k, z, (z > 0 ? k / z : 0),
             km / 1024, zm / 1024, kn, zn }'
done
