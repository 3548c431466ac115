#!/bin/sh
# Checks the Windows zip that `make windows-package` made: unpacks it, runs
# the unpacked kelnor.exe under wine on the example archive and on
# freedoom2.wad (default build, -vp, and compressed extended nodes) and compares each output archive
# byte for byte with the one the native build writes; rebuilds an archive in
# place over an existing file; refuses a read-only one; builds, rebuilds in
# place and checks archives under Cyrillic, Japanese and mixed names
# (relative, and absolute with a drive and backslashes), with the names
# printed as given; runs kelnor-check.exe on an output; and has it write a
# heat map, which must be a PNG of the native one's size. Wine runs headless, with a private prefix
# under the scratch directory. Without wine64 the test says so and passes.
# Usage: packaging/test-windows.sh [build-directory] [windows-build-directory]
set -eu
build=${1:-build}
windows_build=${2:-build-windows}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
windows_build=$(cd "$windows_build" && pwd)

fail() {
  echo "windows test: $*" >&2
  exit 1
}

# Debian's wine64 keeps its launcher outside the PATH.
wine=$(command -v wine64 2> /dev/null || true)
if [ -z "$wine" ] && command -v dpkg > /dev/null; then
  wine=$(dpkg -L wine64 2> /dev/null | grep '/wine64$' | head -n 1 || true)
fi
if [ -z "$wine" ] || [ ! -x "$wine" ]; then
  echo "windows test: skipped, wine64 is not installed"
  exit 0
fi

version=$(sed -n 's/^project(kelnor VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
zip="$windows_build/kelnor-$version-win64.zip"
[ -f "$zip" ] || fail "$zip is missing: run make windows-package"

# Wine's server outlives the last program by a few seconds and then writes
# the prefix's registry files: a scratch directory removed meanwhile is
# refilled under rm ("Directory not empty"). Stop that server, and wait for
# it, before the prefix goes.
server=$(dirname "$wine")/wineserver64
[ -x "$server" ] || server=$(command -v wineserver 2> /dev/null || true)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelnor-windows-test-XXXXXX")
clean_up() {
  if [ -n "$server" ] && [ -d "$scratch/wine" ]; then
    WINEPREFIX="$scratch/wine" "$server" -k 2> /dev/null || true
    WINEPREFIX="$scratch/wine" "$server" -w 2> /dev/null || true
  fi
  rm -rf "$scratch"
}
trap clean_up EXIT
unzip -q "$zip" -d "$scratch"
program_dir="$scratch/kelnor-$version-win64"
for file in kelnor.exe kelnor-check.exe README.md LICENSE.txt CHANGELOG.md \
  editors/doombuilder/kelnor.cfg editors/slade/nodebuilders.cfg; do
  [ -f "$program_dir/$file" ] || fail "the zip lacks kelnor-$version-win64/$file"
done

export WINEPREFIX="$scratch/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine reads the command line's bytes in the locale's encoding.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
# The Windows and the native build of each case; archives are compared byte
# for byte. Inputs are copied into the scratch directory, so that wine sees
# them under a short relative name.
compare() {
  label=$1 input=$2
  shift 2
  cp "$input" "$scratch/in-$label.wad"
  (cd "$scratch" && "$wine" "$program_dir/kelnor.exe" -noprog "$@" "in-$label.wad" -o "win-$label.wad") \
    > "$scratch/win-$label.log" 2>&1 || fail "kelnor.exe failed on $label: $(tail -n 5 "$scratch/win-$label.log")"
  "$build/kelnor" -noprog "$@" "$scratch/in-$label.wad" -o "$scratch/native-$label.wad" > /dev/null 2>&1 ||
    fail "$build/kelnor failed on $label"
  cmp -s "$scratch/win-$label.wad" "$scratch/native-$label.wad" ||
    fail "kelnor.exe wrote another archive than $build/kelnor for $label"
  echo "windows test: $label: $(wc -c < "$scratch/win-$label.wad") bytes, the same as the native build's"
}

compare example "$source_dir/examples/example.wad"
compare freedoom2 /usr/share/games/doom/freedoom2.wad
compare freedoom2-vp /usr/share/games/doom/freedoom2.wad -vp
compare freedoom2-znod /usr/share/games/doom/freedoom2.wad -xnod -znod

# In place, over an existing file: the archive is replaced, not refused.
cp "$source_dir/examples/example.wad" "$scratch/same.wad"
(cd "$scratch" && "$wine" "$program_dir/kelnor.exe" -noprog same.wad -o same.wad) > "$scratch/same.log" 2>&1 ||
  fail "kelnor.exe cannot rebuild an archive in place: $(tail -n 5 "$scratch/same.log")"
cmp -s "$scratch/same.wad" "$scratch/native-example.wad" || fail "the in-place rebuild differs"
[ -z "$(find "$scratch" -maxdepth 1 -name '.kelnor-*')" ] || fail "a temporary file was left behind"

# A read-only archive (attrib +r) is refused and kept, attribute included.
cp "$source_dir/examples/example.wad" "$scratch/kept.wad"
(cd "$scratch" && "$wine" cmd /c attrib +r kept.wad) > /dev/null 2>&1 || fail "attrib +r failed"
if (cd "$scratch" && "$wine" "$program_dir/kelnor.exe" -noprog same.wad -o kept.wad) > "$scratch/kept.log" 2>&1; then
  fail "kelnor.exe replaced a read-only archive"
fi
tr -d '\r' < "$scratch/kept.log" | grep -qx "Error: Could not open output PWAD file kept.wad: Permission denied" ||
  fail "kelnor.exe refused a read-only archive otherwise: $(tail -n 2 "$scratch/kept.log")"
cmp -s "$scratch/kept.wad" "$source_dir/examples/example.wad" || fail "the read-only archive was changed"
[ -z "$(find "$scratch/kept.wad" -perm /222)" ] || fail "the read-only archive lost its attribute"

# The checker: the same verdict and report as the native one.
(cd "$scratch" && "$wine" "$program_dir/kelnor-check.exe" win-example.wad) > "$scratch/check-win.out" 2>&1 ||
  fail "kelnor-check.exe found faults: $(cat "$scratch/check-win.out")"
"$build/kelnor-check" "$scratch/win-example.wad" > "$scratch/check-native.out" 2>&1 || true
tr -d '\r' < "$scratch/check-win.out" | cmp -s - "$scratch/check-native.out" ||
  fail "kelnor-check.exe reports otherwise than the native checker"
# Names outside any one ANSI code page: each archive is built under its name,
# rebuilt in place, and checked; the messages print the names as given.
unicode() {
  label=$1 folder=$2 file=$3 given=$4
  mkdir -p "$scratch/$folder"
  cp "$source_dir/examples/example.wad" "$scratch/$folder/$file"
  (cd "$scratch" && "$wine" "$program_dir/kelnor.exe" -noprog "$given" -o "$given") > "$scratch/$label.log" 2>&1 ||
    fail "kelnor.exe cannot rebuild $given: $(tail -n 3 "$scratch/$label.log")"
  tr -d '\r' < "$scratch/$label.log" | grep -qF "Opened PWAD file : $given. " ||
    fail "kelnor.exe did not name $given as given: $(head -n 3 "$scratch/$label.log")"
  tr -d '\r' < "$scratch/$label.log" | grep -qxF "Saved WAD as $given" ||
    fail "kelnor.exe did not save as $given: $(tail -n 2 "$scratch/$label.log")"
  cmp -s "$scratch/$folder/$file" "$scratch/native-example.wad" || fail "the rebuild of $given differs"
  [ -z "$(find "$scratch/$folder" -name '.kelnor-*')" ] || fail "a temporary file was left beside $given"
  (cd "$scratch" && "$wine" "$program_dir/kelnor-check.exe" "$given") > "$scratch/$label-check.out" 2>&1 ||
    fail "kelnor-check.exe on $given: $(tail -n 2 "$scratch/$label-check.out")"
  printf "windows test: %s: %s rebuilt in place and checked\n" "$label" "$given"
}
unicode cyrillic "Карты" "уровень 1.wad" "Карты/уровень 1.wad"
unicode japanese "マップ" "地図.wad" "マップ\\地図.wad"
mixed_dir="Mixed Ελληνικά и 日本語"
unicode mixed "$mixed_dir" "карта マップ.wad" "Z:$(printf '%s' "$scratch/$mixed_dir/карта マップ.wad" | tr / '\\')"

# A heat map, into a folder with a Cyrillic name: a PNG of the native size.
(cd "$scratch" && "$wine" "$program_dir/kelnor-check.exe" --vanilla --iwad Z:/usr/share/games/doom/freedoom2.wad \
  --png "Карты/тепло" "Карты/уровень 1.wad" MAP01) > "$scratch/png-win.out" 2>&1 ||
  fail "kelnor-check.exe --png failed: $(tail -n 3 "$scratch/png-win.out")"
"$build/kelnor-check" --vanilla --iwad /usr/share/games/doom/freedoom2.wad --png "$scratch/native-heat" \
  "$scratch/native-example.wad" MAP01 > /dev/null 2>&1 || fail "$build/kelnor-check --png failed"
png_win="$scratch/Карты/тепло/MAP01.png" png_native="$scratch/native-heat/MAP01.png"
[ -f "$png_win" ] || fail "kelnor-check.exe wrote no heat map"
# The signature, and IHDR's width and height (bytes 16 to 23).
[ "$(head -c 8 "$png_win" | od -An -tx1)" = "$(head -c 8 "$png_native" | od -An -tx1)" ] &&
  [ "$(head -c 8 "$png_win" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
  fail "the Windows heat map is no PNG"
[ "$(head -c 24 "$png_win" | tail -c 8 | od -An -tx1)" = "$(head -c 24 "$png_native" | tail -c 8 | od -An -tx1)" ] ||
  fail "the Windows heat map's size differs from the native one's"
echo "windows test: heat map: a PNG of $(head -c 24 "$png_win" | tail -c 8 | od -An -tu1 | awk '{ print $3 * 256 + $4 " x " $7 * 256 + $8 }') pixels, as the native one"

echo "windows test: kelnor-$version-win64.zip runs under wine and builds byte for byte as the native build"
