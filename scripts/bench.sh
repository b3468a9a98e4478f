#!/usr/bin/env bash
# Builds everything and runs the benchmark under Wine: every case beside its
# baseline, medians of ROUNDS rounds (default 7), and the peak memory of a
# picture load. Writes its input files to build/bin/bench-work (about 200 MB).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
export TAVROSPI_WINEPREFIX="$root/build/wineprefix"
cd "$root/build/bin"
xvfb-run -a sh -c '"$0/cmake/wine-run.sh" tavrospi_bench.exe "$1"; status=$?; WINEPREFIX="$TAVROSPI_WINEPREFIX" wineserver -k; exit $status' "$root" "${1:-7}"
