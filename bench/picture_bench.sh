#!/usr/bin/env bash
# The picture benchmark: GetPicture of iftavimg.spi under Wine against
# Debian's native decoders of the same files (native_decode.cpp), and
# ImageLoad against the contract's least work, for JPEG, PNG, GIF, WebP,
# BMP, HEIC, AVIF and JPEG XL at 1024 x 768 and 4096 x 4096, in ROUNDS rounds (default 7) that
# alternate which side goes first; then the peak memory of each 4096 x 4096
# load in a fresh process. Needs a built build/ (scripts/bench.sh builds it).
# Usage: picture_bench.sh [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-7}
bin="$root/build/bin"
work="$bin/bench-pictures"
native="$root/build/native/native_decode"
mkdir -p "$work" "$(dirname "$native")"
c++ -O2 -std=c++17 "$root/bench/native_decode.cpp" -o "$native" -lturbojpeg -lpng16 -lgif -lwebp
# HEIC, AVIF and JPEG XL against a 32-bit (i386) native process, as the
# plug-in is one: Debian's :i386 libheif and libjxl, built with g++ -m32.
native32="$root/build/native/native_modern_decode"
g++ -m32 -O2 -std=c++17 "$root/bench/native_modern_decode.cpp" -o "$native32" -lheif -ljxl

# The pictures: ImageMagick's plasma fractal (photograph-like, every pixel
# its own colour), as JPEG (quality 90), PNG, GIF (256 colours), WebP
# (lossy, quality 90) and 24-bit BMP.
cd "$work"
if command -v magick >/dev/null 2>&1; then im=magick; else im=convert; fi
files=()
modern=()
for size in 1024x768 4096x4096; do
  side=${size%%x*}
  [ -f "source-$side.ppm" ] || $im -size "$size" -seed 11 plasma:orange-navy -depth 8 "source-$side.ppm"
  [ -f "jpeg-$side.jpg" ] || $im "source-$side.ppm" -quality 90 "jpeg-$side.jpg"
  [ -f "png-$side.png" ] || $im "source-$side.ppm" PNG24:"png-$side.png"
  [ -f "gif-$side.gif" ] || $im "source-$side.ppm" -colors 256 "gif-$side.gif"
  [ -f "source-$side.png" ] || $im "source-$side.ppm" PNG24:"source-$side.png"
  [ -f "webp-$side.webp" ] || cwebp -quiet -q 90 "source-$side.png" -o "webp-$side.webp"
  [ -f "bmp-$side.bmp" ] || $im "source-$side.ppm" -type TrueColor BMP3:"bmp-$side.bmp"
  files+=("jpeg-$side.jpg" "png-$side.png" "gif-$side.gif" "webp-$side.webp" "bmp-$side.bmp")
  # heif-enc quality 90 (HEVC), avifenc at its default quality, cjxl at distance 1.
  [ -f "heic-$side.heic" ] || heif-enc -q 90 "source-$side.png" -o "heic-$side.heic" >/dev/null
  [ -f "avif-$side.avif" ] || avifenc -s 6 "source-$side.png" "avif-$side.avif" >/dev/null
  [ -f "jxl-$side.jxl" ] || cjxl "source-$side.png" "jxl-$side.jxl" -d 1 --quiet 2>/dev/null
  modern+=("heic-$side.heic" "avif-$side.avif" "jxl-$side.jxl")
done

export TAVROSPI_WINEPREFIX="${TAVROSPI_WINEPREFIX:-$root/build/wineprefix}"
wine_run() { "$root/cmake/wine-run.sh" "$bin/picture_bench.exe" "$@" | tr -d '\r'; }
results="$work/results.txt"  # kept, for a look at the rounds
: >"$results"
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    "$native" "${files[@]}" | sed "s/^/$round native /" >>"$results"
    "$native32" "${modern[@]}" 2>/dev/null | sed "s/^/$round native /" >>"$results"
    wine_run --round "${files[@]}" "${modern[@]}" | sed "s/^/$round wine /" >>"$results"
  else
    wine_run --round "${files[@]}" "${modern[@]}" | sed "s/^/$round wine /" >>"$results"
    "$native" "${files[@]}" | sed "s/^/$round native /" >>"$results"
    "$native32" "${modern[@]}" 2>/dev/null | sed "s/^/$round native /" >>"$results"
  fi
done
for side in 4096; do
  for file in jpeg-$side.jpg png-$side.png gif-$side.gif webp-$side.webp bmp-$side.bmp heic-$side.heic avif-$side.avif \
              jxl-$side.jxl; do
    for i in 1 2 3; do
      wine_run --peak "$file" | sed "s/^/peak ImageLoad /" >>"$results"
      wine_run --peak-direct "$file" | sed "s/^/peak GetPicture /" >>"$results"
    done
  done
done
python3 "$root/bench/picture_table.py" "$results"
