#!/usr/bin/env bash
# Builds the native fuzz targets and runs each one over its seed corpus for
# SECONDS seconds (default 20). For a long run: fuzz/run.sh 3600
# The mutations follow a fixed seed (TAVROSPI_FUZZ_SEED, default 1), so a
# short run of the same code explores the same inputs each time; give
# another seed, or 0 for a random one, to explore further.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-20}
build="$here/build"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
for corpus in "$here"/corpus/*/; do
  [ -d "$corpus" ] || continue
  name=$(basename "$corpus")
  [ -x "$build/$name" ] || { echo "fuzz: no target for corpus $name" >&2; exit 1; }
  work="$build/work-$name"
  mkdir -p "$work"
  echo "fuzz: $name for ${seconds}s"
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
    exit 1
  fi
  grep -E "^stat::number_of_executed_units" "$work.log" || true
done
