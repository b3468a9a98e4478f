#!/usr/bin/env bash
# Builds everything, makes the archive benchmark's inputs with real tools in
# build/bin/archive-bench-work (about 90 MB: a ZIP of 10,000 members, a
# solid 7z, a ZIP of one 64 MB member) and runs the benchmark under Wine:
# the archive plug-in against bare libarchive, ROUNDS rounds (default 7).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
work="$root/build/bin/archive-bench-work"
if [ ! -f "$work/.made" ]; then
  rm -rf "$work"
  mkdir -p "$work/many" "$work/solid" "$work/big"
  (cd "$work/many" && seq -f 'm%05g' 0 9999 | while read -r name; do echo "member $name" > "$name.txt"; done)
  (cd "$work/many" && zip -q -r ../many.zip .)
  # 100 members of 200 KB each that LZMA2 compresses about 3:1.
  for i in $(seq -f '%03g' 0 99); do
    head -c 70000 /dev/urandom | base64 -w 0 | head -c 204800 > "$work/solid/f$i.bin"
  done
  (cd "$work/solid" && 7z a -bd -t7z -m0=lzma2 -ms=on ../solid.7z . >/dev/null)
  head -c 24000000 /dev/urandom | base64 -w 0 | head -c 67108864 > "$work/big/big.bin"
  (cd "$work/big" && zip -q ../big.zip big.bin)
  rm -rf "$work/many" "$work/solid" "$work/big"
  touch "$work/.made"
fi
export TAVROSPI_WINEPREFIX="$root/build/wineprefix"
cd "$root/build/bin"
"$root/cmake/wine-run.sh" tavrospi_archive_bench.exe 'archive-bench-work' "${1:-7}"
WINEPREFIX="$TAVROSPI_WINEPREFIX" wineserver -k || true
