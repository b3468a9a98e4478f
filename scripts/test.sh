#!/usr/bin/env bash
# Runs every test: the Windows test programs under Wine (with a virtual
# display), then the native fuzz targets for a short, bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root/build"
export TAVROSPI_WINEPREFIX="$root/build/wineprefix"
# Wine's background processes hold the display: stop them before it closes.
xvfb-run -a sh -c 'ctest --output-on-failure -j 2; status=$?; WINEPREFIX="$TAVROSPI_WINEPREFIX" wineserver -k; exit $status'
if [ -x "$root/fuzz/run.sh" ]; then
  "$root/fuzz/run.sh" "${TAVROSPI_FUZZ_SECONDS:-20}"
fi
