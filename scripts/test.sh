#!/usr/bin/env bash
# Runs every test: the Windows test programs under Wine (with a virtual
# display), once under the machine's own locale and once under Japanese
# (Wine then gives the ANSI code page 932, Shift-JIS, as on Japanese
# Windows), then the native fuzz targets for a short, bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root/build"
export TAVROSPI_WINEPREFIX="$root/build/wineprefix"
# Wine's background processes hold the display: stop them before it closes.
# The Japanese run starts a wineserver of its own, in its own locale.
run_ctest() {
  xvfb-run -a sh -c 'ctest --output-on-failure -j 2; status=$?; WINEPREFIX="$TAVROSPI_WINEPREFIX" wineserver -k; exit $status'
}
echo "== tests"
run_ctest
echo "== tests under LC_ALL=ja_JP.UTF-8 (code page 932)"
LC_ALL=ja_JP.UTF-8 run_ctest
if [ -x "$root/fuzz/run.sh" ]; then
  "$root/fuzz/run.sh" "${TAVROSPI_FUZZ_SECONDS:-20}"
fi
