#!/bin/sh
# Makes kelnor-<version>-win64.zip in the Windows build directory that
# `make windows` filled: one folder kelnor-<version>-win64 with kelnor.exe,
# kelnor-check.exe, README.md, LICENSE.txt, CHANGELOG.md and the editor
# set-ups under editors/. The text files get Windows line ends.
# Usage: packaging/windows-package.sh [windows-build-directory]
set -eu
build=${1:-build-windows}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

fail() {
  echo "windows package: $*" >&2
  exit 1
}

version=$(sed -n 's/^project(kelnor VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
for program in kelnor kelnor-check; do
  [ -f "$build/$program.exe" ] || fail "$build/$program.exe is missing: run make windows"
done
command -v zip > /dev/null || fail "zip is not installed (tools/install-deps installs it)"

name="kelnor-$version-win64"
stage=$(mktemp -d "${TMPDIR:-/tmp}/kelnor-windows-XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name/editors/doombuilder" "$stage/$name/editors/slade"
cp "$build/kelnor.exe" "$build/kelnor-check.exe" "$stage/$name/"
# Notepad and the editors read either line end; CRLF suits every Windows tool.
to_crlf() { sed 's/\r*$/\r/' "$1" > "$2"; }
to_crlf "$source_dir/README.md" "$stage/$name/README.md"
to_crlf "$source_dir/LICENSE" "$stage/$name/LICENSE.txt"
to_crlf "$source_dir/CHANGELOG.md" "$stage/$name/CHANGELOG.md"
# The pictures the README shows, where its links look for them.
mkdir -p "$stage/$name/docs"
cp "$source_dir"/docs/*.png "$stage/$name/docs/"
to_crlf "$source_dir/editors/doombuilder/kelnor.cfg" "$stage/$name/editors/doombuilder/kelnor.cfg"
to_crlf "$source_dir/editors/slade/nodebuilders.cfg" "$stage/$name/editors/slade/nodebuilders.cfg"

zip_path="$(cd "$build" && pwd)/$name.zip"
rm -f "$zip_path"
(cd "$stage" && zip -q -X -r "$zip_path" "$name")
echo "windows package: $zip_path"
