#!/bin/sh
# What kelnor -vanilla achieves, judged by kelnor-check --vanilla's default
# scan: every map of freedoom1.wad, freedoom2.wad and freedm.wad is built by
# default, with -vp, by zdbsp (another node builder from Debian, run only),
# and with -vanilla, and the archives as shipped are judged too. Prints one
# row per map that passes a limit in any of them: the views that pass a
# fatal limit and the most visplanes of a view, per build; then the wall time
# of each build of each archive.
#
# Usage: bench/vanilla_table.sh [build-dir] [work-dir]
set -e
build=$(cd "${1:-build}" && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
for archive in freedoom1 freedoom2 freedm; do
  input=/usr/share/games/doom/$archive.wad
  [ -f "$input" ] || { echo "vanilla_table.sh: $input is missing (tools/install-deps)" >&2; exit 1; }
  for build_kind in default vp zdbsp vanilla; do
    start=$(date +%s.%N)
    case $build_kind in
      default) "$build/kelnor" -noprog "$input" -o "$archive-$build_kind.wad" >/dev/null 2>&1 ;;
      vp) "$build/kelnor" -noprog -vp "$input" -o "$archive-$build_kind.wad" >/dev/null 2>&1 ;;
      zdbsp) zdbsp -o "$archive-$build_kind.wad" "$input" >/dev/null 2>&1 ;;
      vanilla) "$build/kelnor" -noprog -vanilla "$input" -o "$archive-$build_kind.wad" >/dev/null 2>&1 ;;
    esac
    end=$(date +%s.%N)
    echo "$archive $build_kind $(echo "$end - $start" | bc)" >> times.txt
  done
  cp "$input" "$archive-shipped.wad"
  for build_kind in default vp zdbsp shipped vanilla; do
    "$build/kelnor-check" --vanilla "$archive-$build_kind.wad" > "$archive-$build_kind.check" 2>&1 || true
  done
done
# One row per map: "fatal views / most visplanes" of each build.
for archive in freedoom1 freedoom2 freedm; do
  for build_kind in default vp zdbsp shipped vanilla; do
    sed -n 's/^\([A-Z0-9]*\): vanilla: \(.*\)$/\1 \2/p' "$archive-$build_kind.check" | grep -v ' worst view ' |
      awk -v a="$archive" -v b="$build_kind" '{
        n = 0; if (match($0, /[0-9,]+ of [0-9,]+ views pass a limit/)) { s = substr($0, RSTART, RLENGTH); split(s, p, " "); n = p[1]; gsub(",", "", n) }
        v = 0; if (match($0, /visplanes up to [0-9]+/)) { s = substr($0, RSTART, RLENGTH); split(s, p, " "); v = p[4] }
        print a, $1, b, n, v }'
  done
done > rows.txt
echo "archive map | default | -vp | zdbsp | shipped | -vanilla   (views passing a fatal limit / most visplanes)"
awk '{ key = $1 " " $2; if (!(key in seen)) { seen[key] = 1; order[++n] = key }
       cell[key, $3] = $4 "/" $5; if ($4 > 0) hot[key] = 1 }
     END { for (i = 1; i <= n; ++i) { k = order[i]; if (!(k in hot)) continue
             printf "%s | %s | %s | %s | %s | %s\n", k, cell[k, "default"], cell[k, "vp"], cell[k, "zdbsp"],
                    cell[k, "shipped"], cell[k, "vanilla"] } }' rows.txt
echo "wall times (s):"
cat times.txt
