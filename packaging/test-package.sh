#!/bin/sh
# Checks the Debian package that `make package` made in a build directory:
# its control fields, that apt-get would install it here, its files, and that
# the programs unpacked into a scratch root build the example archive exactly
# as the programs of the build directory do, and pass the checker.
# Usage: packaging/test-package.sh [build-directory]
set -eu
build=${1:-build}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
example="$source_dir/examples/example.wad"

fail() {
  echo "package test: $*" >&2
  exit 1
}

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || fail "no package version in $build/CPackConfig.cmake"
deb="$(cd "$build" && pwd)/kelnor_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "$deb is missing"

root=$(mktemp -d "${TMPDIR:-/tmp}/kelnor-package-XXXXXX")
trap 'rm -rf "$root"' EXIT

# Control fields: the name, the version of the build, and the runtime
# libraries the programs link against.
[ "$(dpkg-deb -f "$deb" Package)" = kelnor ] || fail "the package is not named kelnor"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libpng16-16; do
  case ", $depends" in
    *", $library "* | *", $library,"* | *", $library") ;;
    *) fail "Depends ($depends) lacks $library" ;;
  esac
done
apt-get -s -q install "$deb" > "$root/apt.log" 2>&1 ||
  fail "apt-get cannot install the package here: $(cat "$root/apt.log")"

# Files: the two programs, their manual pages, documentation and editor
# set-ups, not the developer tools.
dpkg-deb -x "$deb" "$root"
for file in usr/bin/kelnor usr/bin/kelnor-check usr/share/man/man1/kelnor.1.gz \
  usr/share/man/man1/kelnor-check.1.gz usr/share/doc/kelnor/CHANGELOG.md \
  usr/share/doc/kelnor/LICENSE usr/share/doc/kelnor/copyright \
  usr/share/doc/kelnor/docs/vanilla-heat-map-freedoom2-map12.png \
  usr/share/kelnor/editors/doombuilder/kelnor.cfg usr/share/kelnor/editors/slade/nodebuilders.cfg; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
# The copyright file in Debian's machine-readable format, naming the licence
# of LICENSE.
copyright="$root/usr/share/doc/kelnor/copyright"
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "the copyright file is not in the machine-readable format"
grep -q '^License: Expat$' "$copyright" || fail "the copyright file names no Expat (MIT) licence"
grep -q '^MIT License$' "$root/usr/share/doc/kelnor/LICENSE" || fail "LICENSE is not the MIT licence"
[ ! -e "$root/usr/bin/kelnor-mapgen" ] || fail "the package holds the map generator"
gzip -dc "$root/usr/share/man/man1/kelnor.1.gz" | grep -q "KELNOR $version" ||
  fail "the manual page does not name version $version"

# The installed programs at work.
"$root/usr/bin/kelnor" -noprog "$example" -o "$root/example.wad" > "$root/kelnor.out" 2>&1 ||
  fail "the installed kelnor failed: $(cat "$root/kelnor.out")"
grep -q "^\* KELNOR $version: " "$root/kelnor.out" || fail "the banner does not name version $version"
grep -q "^Saved WAD as $root/example.wad\$" "$root/kelnor.out" || fail "no Saved line: $(cat "$root/kelnor.out")"
"$build/kelnor" -noprog "$example" -o "$root/reference.wad" > /dev/null 2>&1 ||
  fail "$build/kelnor failed on $example"
cmp -s "$root/example.wad" "$root/reference.wad" ||
  fail "the installed kelnor wrote another archive than $build/kelnor"
"$root/usr/bin/kelnor-check" "$root/example.wad" > "$root/check.out" 2>&1 ||
  fail "the installed kelnor-check found faults: $(cat "$root/check.out")"
echo "package test: $(basename "$deb") installs and runs"
