#!/bin/sh
# Builds every libFuzzer target (tools/fuzz/fuzz_NAME.cc gives fuzz_NAME) with
# clang in build-fuzz (or $FUZZ_BUILD), makes a seed corpus of small generated
# archives, the same archives as built by kelnor, and a mapless one, and runs
# each target in turn for FUZZ_SECONDS (default 600) seconds. FUZZ_TARGETS
# (e.g. "check") runs only the targets named. Installs clang and its fuzzer
# runtime through apt-get when they are missing. Exits non-zero when a target
# found a crash, a leak, a timeout or a broken run; the input that did it is
# kept in the build's artifacts directory. Each target keeps its corpus in
# $FUZZ_BUILD/fuzz-corpus/NAME.
# KELNOR_FUZZ_OPTIONS="-vp -vpwarn -vpmark" adds options to every run of the
# whole-run target fuzz_archive; FUZZ_TIMEOUT (default 30) is the seconds one
# input may take, which the analysis of a damaged map with a very deep tree
# can need more of.
# FUZZ_FORK=N runs each target in libFuzzer's fork mode with N workers, going
# on past crashes, timeouts and running out of memory (each one is still kept
# as an artifact), so that a long round is not cut short by its first
# finding. FUZZ_PARALLEL=1 runs the targets at once rather than in turn,
# each writing its log to $FUZZ_BUILD/fuzz-NAME.log.
set -e
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-600}
build=${FUZZ_BUILD:-build-fuzz}
timeout=${FUZZ_TIMEOUT:-30}
max_len=${FUZZ_MAX_LEN:-65536}
jobs=$(nproc 2>/dev/null || echo 2)

# Whether clang can build and link a libFuzzer program.
can_fuzz() {
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$probe/p.cc"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cc" -o "$probe/p" >/dev/null 2>&1
  status=$?
  rm -rf "$probe"
  return $status
}

apt_install() {
  if [ "$(id -u)" -eq 0 ]; then apt_get="apt-get"; else apt_get="sudo apt-get"; fi
  DEBIAN_FRONTEND=noninteractive $apt_get install -y --no-install-recommends "$@" ||
    { $apt_get update && DEBIAN_FRONTEND=noninteractive $apt_get install -y --no-install-recommends "$@"; }
}

if ! command -v clang++ >/dev/null 2>&1 || ! can_fuzz; then
  echo "Installing clang and its fuzzer runtime"
  command -v clang++ >/dev/null 2>&1 || apt_install clang
  major=$(clang++ -dumpversion | cut -d. -f1)
  can_fuzz || apt_install "libclang-rt-$major-dev"
  can_fuzz || { echo "run_fuzz.sh: clang cannot build a libFuzzer program" >&2; exit 1; }
fi
command -v cmake >/dev/null 2>&1 || tools/install-deps

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKELNOR_FUZZ=ON -DKELNOR_TESTS=OFF >/dev/null
targets=${FUZZ_TARGETS:-$(for source in tools/fuzz/fuzz_*.cc; do
  name=${source##*/fuzz_}; echo "${name%.cc}"; done)}
for name in $targets; do set -- "$@" "fuzz_$name"; done
cmake --build "$build" --target "$@" kelnor kelnor-mapgen -j"$jobs"

# Seeds: generated maps of every shape with few lines, a dirty and an extreme
# one, two maps in one archive, and an archive without maps.
seeds="$build/fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds" "$build/fuzz-artifacts"
n=0
for args in "--lines 6" "--lines 10" "--lines 12 --shape turned" "--lines 14 --shape tiled" \
    "--lines 20 --dirty" "--lines 10 --extreme" "--lines 8 --maps 2" "--lines 30 --shape turned --dirty"; do
  n=$((n + 1))
  # The arguments are words on purpose.
  # shellcheck disable=SC2086
  "$build/kelnor-mapgen" --seed "$n" $args -o "$seeds/generated-$n.wad"
  # The built archive: what the checker is meant to read.
  "$build/kelnor" -noprog "$seeds/generated-$n.wad" -o "$seeds/built-$n.wad" >/dev/null 2>&1 || true
done
# A long round (FUZZ_MAX_LEN of 4 MiB or more) also starts from the damaged
# archives of the tests, maps that once crashed a run or took minutes, and
# from a generated map past 32,767 vertices. The short rounds leave them out:
# some take longer than FUZZ_TIMEOUT under the sanitizers by design (a room
# 65,535 units wide holds tens of millions of views).
if [ "$max_len" -ge 4194304 ]; then
  cp tests/data/hostile/*.wad "$seeds/"
  "$build/kelnor-mapgen" --seed 1 --lines 34000 -o "$seeds/generated-past-32767-vertices.wad"
fi
# PWAD, one lump "PLAYPAL" of three bytes at 12, the directory at 15.
printf 'PWAD\001\000\000\000\017\000\000\000abc\014\000\000\000\003\000\000\000PLAYPAL\000' > "$seeds/mapless.wad"

fork_options=
if [ -n "${FUZZ_FORK:-}" ]; then
  fork_options="-fork=$FUZZ_FORK -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1"
fi

# fuzz NAME: one target's round; fails when it found anything.
fuzz() {
  mkdir -p "$build/fuzz-corpus/$1"
  echo "Fuzzing fuzz_$1 for $seconds seconds${KELNOR_FUZZ_OPTIONS:+ with $KELNOR_FUZZ_OPTIONS}"
  # The fork options are words on purpose.
  # shellcheck disable=SC2086
  "$build/fuzz_$1" -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" -rss_limit_mb=4096 \
    -dict=tools/fuzz/archive.dict -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$1-" \
    $fork_options "$build/fuzz-corpus/$1" "$seeds" || return 1
  # In fork mode a finding does not end the round; the artifacts tell.
  ! ls "$build/fuzz-artifacts/$1-"* >/dev/null 2>&1 || [ -z "$fork_options" ]
}

status=0
if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
  pids=
  for name in $targets; do
    fuzz "$name" >"$build/fuzz-$name.log" 2>&1 &
    pids="$pids $!"
  done
  for pid in $pids; do wait "$pid" || status=1; done
else
  for name in $targets; do fuzz "$name" || status=1; done
fi
exit $status
