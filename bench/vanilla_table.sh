#!/bin/sh
# What kelnor -vanilla achieves, judged by kelnor-check --vanilla's default
# scan: every map of freedoom1.wad, freedoom2.wad and freedm.wad is built by
# default, with -vp, by zdbsp (another node builder from Debian, run only),
# and with -vanilla, and the archives as shipped are judged too. Prints one
# row per map that passes a limit in any of them: the views that pass a
# fatal limit, the most visplanes of a view and the views that pass the
# drawseg cap, per build; then the search's own lines of the -vanilla log,
# the wall and CPU time of each build of each archive, and freedoom2.wad
# with -vanilla on 1 and 4 threads (KELNOR_THREADS) beside the default.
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
    case $build_kind in
      default) set -- "$build/kelnor" -noprog "$input" -o "$archive-$build_kind.wad" ;;
      vp) set -- "$build/kelnor" -noprog -vp "$input" -o "$archive-$build_kind.wad" ;;
      zdbsp) set -- zdbsp -o "$archive-$build_kind.wad" "$input" ;;
      vanilla) set -- "$build/kelnor" -noprog -vanilla "$input" -o "$archive-$build_kind.wad" ;;
    esac
    /usr/bin/time -f "$archive $build_kind %e s wall, %U s user" -a -o times.txt "$@" >"$archive-$build_kind.log" 2>/dev/null
  done
  cp "$input" "$archive-shipped.wad"
  for build_kind in default vp zdbsp shipped vanilla; do
    "$build/kelnor-check" --vanilla --dump "$archive-$build_kind.tsv" "$archive-$build_kind.wad" \
      > "$archive-$build_kind.check" 2>&1 || true
    # Views past the drawseg cap, per map, from the dump's drawsegs column.
    awk -F '\t' 'NR > 1 && $8 > 256 { n[$1]++ } END { for (m in n) print m, n[m] }' "$archive-$build_kind.tsv" \
      > "$archive-$build_kind.capped"
  done
done
# One row per map: "fatal views / most visplanes" of each build.
for archive in freedoom1 freedoom2 freedm; do
  for build_kind in default vp zdbsp shipped vanilla; do
    sed -n 's/^\([A-Z0-9]*\): vanilla: \(.*\)$/\1 \2/p' "$archive-$build_kind.check" | grep -v ' worst view ' |
      awk -v a="$archive" -v b="$build_kind" -v capped="$archive-$build_kind.capped" '
        BEGIN { while ((getline line < capped) > 0) { split(line, f, " "); c[f[1]] = f[2] } }
        {
        n = 0; if (match($0, /[0-9,]+ of [0-9,]+ views pass a limit/)) { s = substr($0, RSTART, RLENGTH); split(s, p, " "); n = p[1]; gsub(",", "", n) }
        v = 0; if (match($0, /visplanes up to [0-9]+/)) { s = substr($0, RSTART, RLENGTH); split(s, p, " "); v = p[4] }
        print a, $1, b, n, v, ($1 in c) ? c[$1] : 0 }'
  done
done > rows.txt
echo "archive map | default | -vp | zdbsp | shipped | -vanilla"
echo "  (views passing a fatal limit / most visplanes / views past the drawseg cap)"
awk '{ key = $1 " " $2; if (!(key in seen)) { seen[key] = 1; order[++n] = key }
       cell[key, $3] = $4 "/" $5 "/" $6; if ($4 > 0) hot[key] = 1 }
     END { for (i = 1; i <= n; ++i) { k = order[i]; if (!(k in hot)) continue
             printf "%s | %s | %s | %s | %s | %s\n", k, cell[k, "default"], cell[k, "vp"], cell[k, "zdbsp"],
                    cell[k, "shipped"], cell[k, "vanilla"] } }' rows.txt
echo "the search's own lines:"
cat freedoom1-vanilla.log freedoom2-vanilla.log freedm-vanilla.log | grep '^Vanilla search: ' || true
echo "times:"
cat times.txt
for threads in 1 4; do
  KELNOR_THREADS=$threads /usr/bin/time -f "freedoom2 vanilla on $threads threads %e s wall, %U s user" \
    "$build/kelnor" -noprog -vanilla /usr/share/games/doom/freedoom2.wad -o threads.wad >/dev/null 2>>times-threads.txt
done
cat times-threads.txt
