#!/usr/bin/env bash
# Builds everything and runs the benchmarks under Wine: every case beside its
# baseline, medians of ROUNDS rounds (default 7), and the peak memory of a
# picture load; then the picture benchmark (bench/picture_bench.sh: the
# image plug-in against Debian's native decoders, in the same rounds).
# Writes its input files to build/bin/bench-work (about 200 MB) and
# build/bin/bench-pictures (about 300 MB).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
export TAVROSPI_WINEPREFIX="$root/build/wineprefix"
cd "$root/build/bin"
xvfb-run -a sh -c '"$0/cmake/wine-run.sh" tavrospi_bench.exe "$1" && echo && "$0/bench/picture_bench.sh" "$1" && echo && "$0/bench/draw_bench.sh" "$1"; status=$?; WINEPREFIX="$TAVROSPI_WINEPREFIX" wineserver -k; exit $status' "$root" "${1:-7}"
