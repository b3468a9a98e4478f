#!/usr/bin/env bash
# Line coverage of plugins/ from each target's corpus: builds the targets
# for llvm-cov (32-bit, as run.sh does, no sanitizers) in fuzz/build-coverage, runs every
# input of the seeds and of the given corpus folders once, and prints the
# per-file report.
#   fuzz/coverage.sh [FOLDER-OF-CORPORA]
# FOLDER-OF-CORPORA holds one folder per target (as fuzz/corpus does), for
# instance the inputs that a long run kept; the seeds are always read.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
extra=${1:-}
build="$here/build-coverage"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DFUZZ_COVERAGE=ON -DFUZZ_ARCH=i386 >/dev/null
cmake --build "$build" -j 4 >/dev/null
rm -f "$build"/*.profraw
objects=()
for corpus in "$here"/corpus/*/; do
  name=$(basename "$corpus")
  folders=("$corpus")
  [ -n "$extra" ] && [ -d "$extra/$name" ] && folders+=("$extra/$name")
  LLVM_PROFILE_FILE="$build/$name.profraw" "$build/$name" -runs=0 -rss_limit_mb=4096 -max_len=1048576 \
    "${folders[@]}" >"$build/$name.coverage.log" 2>&1 || echo "coverage: $name stopped early (see $build/$name.coverage.log)" >&2
  objects+=(-object "$build/$name")
done
llvm-profdata merge -sparse "$build"/*.profraw -o "$build/all.profdata"
llvm-cov report "${objects[@]:1}" -instr-profile="$build/all.profdata" \
  $(cd "$here/.." && find "$PWD/plugins" -name '*.cpp' | sort)
