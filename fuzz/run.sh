#!/usr/bin/env bash
# Builds the native fuzz targets and runs each one over its seed corpus for
# SECONDS seconds (default 20). For a long run: fuzz/run.sh 3600
# The targets are 32-bit (i386) by default, as the product is; --64 runs the
# machine's own 64-bit build instead: fuzz/run.sh --64 [SECONDS]
# --side-by-side runs every target at once (one core each) rather than in
# turn: fuzz/run.sh --side-by-side 3600 takes an hour. TAVROSPI_FUZZ_FLAGS
# adds libFuzzer flags to every target (for instance "-fork=1
# -ignore_crashes=1", so that a fault is recorded and the run goes on).
# Before fuzzing, the build's own tests run (the failing-allocation test).
# The mutations follow a fixed seed (TAVROSPI_FUZZ_SEED, default 1), so a
# short run of the same code explores the same inputs each time; give
# another seed, or 0 for a random one, to explore further.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
arch=i386
side_by_side=no
while [ $# -gt 0 ]; do
  case $1 in
    --64) arch=x86_64 ;;
    --32) ;;
    --side-by-side) side_by_side=yes ;;
    *) break ;;
  esac
  shift
done
seconds=${1:-20}
build="$here/build-$arch"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DFUZZ_ARCH="$([ $arch = i386 ] && echo i386)" >/dev/null
cmake --build "$build" -j 4 >/dev/null
(cd "$build" && ctest --output-on-failure -j 3)
# Unsigned wraps are fatal but for those meant as such (see CMakeLists.txt).
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$here/unsigned_wraps.supp}"
# Leaks inside Debian's native libraries that our own build mends (leaks.supp).
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/leaks.supp}"
# fuzz_target NAME CORPUS: one target for $seconds; fails when it found a fault.
fuzz_target() {
  local name=$1 corpus=$2
  local work="$build/work-$name"
  mkdir -p "$work"
  echo "fuzz: $name ($arch) for ${seconds}s"
  # A target may give options of its own in NAME.options: FUZZ_ASAN
  # (sanitizer options) and FUZZ_FLAGS (more libFuzzer flags).
  local FUZZ_ASAN= FUZZ_FLAGS=
  if [ -f "$here/$name.options" ]; then . "$here/$name.options"; fi
  # New inputs go to a scratch corpus, so the seeds in git stay as they are.
  # Decoders allocate whole pictures; the sanitizer's quarantine and its
  # allocator's caches keep freed blocks, so the process's size grows past
  # the default 2 GB limit without any leak. Freed memory goes back sooner
  # here, and the limit allows 4 GB. Crash files go to the build folder.
  if ! ASAN_OPTIONS="${ASAN_OPTIONS:-${FUZZ_ASAN:-quarantine_size_mb=64:allocator_release_to_os_interval_ms=100}}" \
       "$build/$name" -max_total_time="$seconds" -rss_limit_mb=4096 -seed="${TAVROSPI_FUZZ_SEED:-1}" -print_final_stats=1 \
       -artifact_prefix="$build/$name-" $FUZZ_FLAGS ${TAVROSPI_FUZZ_FLAGS:-} "$work" "$corpus" >"$work.log" 2>&1; then
    tail -n 40 "$work.log" >&2
    echo "fuzz: $name found a fault (log: $work.log)" >&2
    return 1
  fi
  grep -E "^stat::number_of_executed_units" "$work.log" | sed "s/^/$name: /" || true
}

faults=()
running=()
for corpus in "$here"/corpus/*/; do
  [ -d "$corpus" ] || continue
  name=$(basename "$corpus")
  if [ ! -x "$build/$name" ]; then
    echo "fuzz: no target for corpus $name" >&2
    exit 1
  fi
  if [ $side_by_side = yes ]; then
    fuzz_target "$name" "$corpus" &
    running+=("$!:$name")
  else
    fuzz_target "$name" "$corpus" || faults+=("$name")
  fi
done
for job in "${running[@]}"; do
  wait "${job%%:*}" || faults+=("${job#*:}")
done
# Every target runs, so that one fault hides no other.
if [ ${#faults[@]} -gt 0 ]; then
  echo "fuzz: faults found by ${faults[*]}" >&2
  exit 1
fi
