#!/usr/bin/env bash
# Builds the native fuzz targets and runs each one over its seed corpus for
# SECONDS seconds (default 20). For a long run: fuzz/run.sh 3600
# The targets are 32-bit (i386) by default, as the product is; --64 runs the
# machine's own 64-bit build instead: fuzz/run.sh --64 [SECONDS]
# Before fuzzing, the build's own tests run (the failing-allocation test).
# The mutations follow a fixed seed (TAVROSPI_FUZZ_SEED, default 1), so a
# short run of the same code explores the same inputs each time; give
# another seed, or 0 for a random one, to explore further.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
arch=i386
if [ "${1:-}" = "--64" ]; then arch=x86_64; shift; fi
if [ "${1:-}" = "--32" ]; then shift; fi
seconds=${1:-20}
build="$here/build-$arch"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DFUZZ_ARCH="$([ $arch = i386 ] && echo i386)" >/dev/null
cmake --build "$build" -j 4 >/dev/null
(cd "$build" && ctest --output-on-failure -j 3)
# Unsigned wraps are fatal but for those meant as such (see CMakeLists.txt).
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$here/unsigned_wraps.supp}"
# Leaks inside Debian's native libraries that our own build mends (leaks.supp).
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/leaks.supp}"
faults=()
for corpus in "$here"/corpus/*/; do
  [ -d "$corpus" ] || continue
  name=$(basename "$corpus")
  if [ ! -x "$build/$name" ]; then
    # The image plug-in's entry points build for 32 bits only.
    if [ $arch = x86_64 ] && [ $name = picture_file_fuzz ]; then echo "fuzz: $name is 32-bit only"; continue; fi
    echo "fuzz: no target for corpus $name" >&2
    exit 1
  fi
  work="$build/work-$name"
  mkdir -p "$work"
  echo "fuzz: $name ($arch) for ${seconds}s"
  # A target may give options of its own in NAME.options: FUZZ_ASAN
  # (sanitizer options) and FUZZ_FLAGS (more libFuzzer flags).
  FUZZ_ASAN= FUZZ_FLAGS=
  if [ -f "$here/$name.options" ]; then . "$here/$name.options"; fi
  # New inputs go to a scratch corpus, so the seeds in git stay as they are.
  # Decoders allocate whole pictures; the sanitizer's quarantine and its
  # allocator's caches keep freed blocks, so the process's size grows past
  # the default 2 GB limit without any leak. Freed memory goes back sooner
  # here, and the limit allows 4 GB.
  if ! ASAN_OPTIONS="${ASAN_OPTIONS:-${FUZZ_ASAN:-quarantine_size_mb=64:allocator_release_to_os_interval_ms=100}}" \
       "$build/$name" -max_total_time="$seconds" -rss_limit_mb=4096 -seed="${TAVROSPI_FUZZ_SEED:-1}" -print_final_stats=1 $FUZZ_FLAGS "$work" "$corpus" \
       >"$work.log" 2>&1; then
    tail -n 40 "$work.log" >&2
    echo "fuzz: $name found a fault (log: $work.log)" >&2
    faults+=("$name")
    continue
  fi
  grep -E "^stat::number_of_executed_units" "$work.log" || true
done
# Every target runs, so that one fault hides no other.
if [ ${#faults[@]} -gt 0 ]; then
  echo "fuzz: faults found by ${faults[*]}" >&2
  exit 1
fi
