#!/bin/sh
# Runs a Windows program under 32-bit Wine with a private prefix, quietly.
# The prefix lives under the build folder unless TAVROSPI_WINEPREFIX names one.
here=$(cd "$(dirname "$0")" && pwd)
: "${TAVROSPI_WINEPREFIX:=${here}/../build/wineprefix}"
export WINEPREFIX="$TAVROSPI_WINEPREFIX"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Several tests may start at once: only one creates the prefix.
  flock "$WINEPREFIX/.create.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1; wineserver -w'
fi
exec wine "$@"
