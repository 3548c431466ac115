#!/bin/sh
# `./make run`, `./make test`, ...: make with these arguments in this folder,
# for a Debian machine that may lack make itself (a bare install has none).
# make is installed first when it is missing; then make takes over.
set -e
here=$(cd "$(dirname "$0")" && pwd)
# Debian's make, never this script (which a PATH holding "." could find).
[ -x /usr/bin/make ] || "$here/tools/install-deps" make
exec /usr/bin/make --no-print-directory -C "$here" "$@"
