#!/usr/bin/env bash
# The CLI's draw: without --size (the screen sized from the plug-in's
# GetPictureInfo) against --size WxH of the same picture, which asks the
# plug-in nothing before ImageLoad. Target: within 1.1 times. Each sample
# is one tavrospi.exe process under Wine, the screen not saved; the two
# forms alternate within every round, and the figures are medians.
# Usage: draw_bench.sh [ROUNDS] (default 7). Needs a built build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-7}
bin="$root/build/bin"
work="$bin/bench-draw"
mkdir -p "$work"
cd "$work"
if command -v magick >/dev/null 2>&1; then im=magick; else im=convert; fi
# A photograph-like picture: ImageMagick's plasma fractal, JPEG quality 90.
[ -f jpeg-4096.jpg ] || $im -size 4096x4096 -seed 11 plasma:orange-navy -depth 8 -quality 90 jpeg-4096.jpg
export TAVROSPI_WINEPREFIX="${TAVROSPI_WINEPREFIX:-$root/build/wineprefix}"
run_ms() {
  local start end
  start=$(date +%s%N)
  "$root/cmake/wine-run.sh" "$bin/tavrospi.exe" draw jpeg-4096.jpg "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
run_ms >/dev/null  # the first start of Wine's server is not measured
sized=() unsized=()
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    unsized+=("$(run_ms)"); sized+=("$(run_ms --size 4096x4096)")
  else
    sized+=("$(run_ms --size 4096x4096)"); unsized+=("$(run_ms)")
  fi
done
u=$(printf '%s\n' "${unsized[@]}" | median)
s=$(printf '%s\n' "${sized[@]}" | median)
echo "draw JPEG 4096 x 4096, $rounds rounds: without --size $u ms, --size 4096x4096 $s ms, ratio $(awk -v u="$u" -v s="$s" 'BEGIN {printf "%.3f", u / s}') (target 1.1)"
