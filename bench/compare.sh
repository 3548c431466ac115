#!/bin/sh
# Times KELNOR against zdbsp, another node builder from Debian, on the two
# freedoom archives and on generated single maps of about 4000, 16000 and
# 32000 linedefs in the shapes rooms (axis-aligned), turned (no collinear
# lines) and tiled (one pattern repeated). KELNOR runs with KELNOR_THREADS=1
# and with its default of one thread per hardware thread; the runs alternate
# with zdbsp's, so that a busy machine slows all alike. Prints per input the
# median wall time of each, KELNOR's times divided by zdbsp's, KELNOR's peak
# memory on the default threads next to the input's size, and the memory
# allowed: twice the input plus 64 MiB per worker thread.
#
# Usage: bench/compare.sh [build-dir] [runs] [input...]
#   Without inputs, all of the above. An input is an archive path or a
#   generated map written as shape:lines (e.g. turned:32000).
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
if ! command -v zdbsp >/dev/null 2>&1 || [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" -eq 0 ]; then apt_get="apt-get"; else apt_get="sudo apt-get"; fi
  DEBIAN_FRONTEND=noninteractive $apt_get install -y --no-install-recommends zdbsp time >/dev/null ||
    { $apt_get update >/dev/null && DEBIAN_FRONTEND=noninteractive $apt_get install -y --no-install-recommends zdbsp time >/dev/null; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ $# -eq 0 ]; then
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
printf "%-16s %7s %9s %9s %9s %7s %7s %11s %9s %9s\n" input lines kelnor1_s kelnor_s zdbsp_s ratio1 ratio \
  kelnor_MiB input_MiB allowed
echo "(kelnor1: KELNOR_THREADS=1; kelnor: default, $threads threads)"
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
