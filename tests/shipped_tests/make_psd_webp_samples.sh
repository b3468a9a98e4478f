#!/bin/sh
# Writes the PSD and animated WebP samples into FOLDER (inside bin/samples,
# after make_samples.sh): ImageMagick writes PSD of every colour mode and
# depth that it can, raw and run-length; write_psd.py the kinds it cannot
# (Lab, and the refused 32-bit and multichannel ones) from samples that
# ImageMagick made; img2webp and webpmux write the animations. References
# (NAME.rgba, as make_samples.sh writes them): ImageMagick's decode of each
# PSD's composite in sRGB (an indexed one and grey with alpha: their source), and for each animation its first frame as
# libwebp's own anim_dump draws it (built here from the libwebp source
# package that the build unpacks, against Debian's libwebp).
# Usage: make_psd_webp_samples.sh FOLDER LIBWEBP_SOURCE
set -eu
out=$1
webp_source=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/sample_tools.sh"
if command -v cc >/dev/null 2>&1; then cc=cc; else cc=clang; fi
start_samples make_psd_webp_samples "$out" "$im" "$cc" img2webp webpmux cwebp python3

# Sources, 61 x 37 as make_samples.sh makes them.
$im -size 61x37 -seed 7 plasma:red-blue -depth 8 colour.ppm
$im -size 61x37 gradient:white-black ramp.pgm
$im colour.ppm ramp.pgm -alpha off -compose copy_opacity -composite PNG32:alpha.png
$im colour.ppm -colorspace gray -depth 8 grey.pgm
$im colour.ppm +dither -colors 40 -depth 8 few.ppm
$im grey.pgm ramp.pgm -alpha off -compose copy_opacity -composite PNG32:grey_alpha.png
# A transparent composite stores its colours blended over white, and
# ImageMagick's reader takes that white out, but its writer stores the
# colours as they are: these sources are blended first.
$im alpha.png -background white -alpha remove -alpha off \( alpha.png -alpha extract \) -compose copy_opacity \
    -composite PNG32:alpha_white.png
$im grey_alpha.png -background white -alpha remove -alpha off \( grey_alpha.png -alpha extract \) \
    -compose copy_opacity -composite -type GrayscaleAlpha PNG32:grey_alpha_white.png

for compression in None RLE; do
  c=$(echo $compression | tr A-Z a-z)
  $im colour.ppm -threshold 50% -type Bilevel -depth 1 -compress $compression bitmap_$c.psd
  $im grey.pgm -depth 8 -compress $compression grey_$c.psd
  $im grey.pgm -depth 16 -compress $compression grey_16bit_$c.psd
  $im few.ppm -type Palette -compress $compression indexed_$c.psd
  $im colour.ppm -depth 8 -compress $compression rgb_$c.psd
  $im colour.ppm -depth 16 -compress $compression rgb_16bit_$c.psd
  $im colour.ppm -colorspace CMYK -depth 8 -compress $compression cmyk_$c.psd
  $im colour.ppm -colorspace CMYK -depth 16 -compress $compression cmyk_16bit_$c.psd
  $im alpha_white.png -depth 8 -compress $compression rgb_alpha_$c.psd
  $im alpha_white.png -depth 16 -compress $compression rgb_alpha_16bit_$c.psd
  $im grey_alpha_white.png -type GrayscaleAlpha -depth 8 -compress $compression grey_alpha_$c.psd
done
# Lab samples as ImageMagick stores them (its colour space left unsaid, so
# that the channels are written as they are).
$im colour.ppm -colorspace Lab -set colorspace sRGB -depth 8 rgb:lab8.raw
$im colour.ppm -colorspace Lab -set colorspace sRGB -depth 16 -endian MSB rgb:lab16.raw
python3 "$here/write_psd.py" lab_raw.psd 9 8 raw 61 37 3 lab8.raw
python3 "$here/write_psd.py" lab_rle.psd 9 8 rle 61 37 3 lab8.raw
python3 "$here/write_psd.py" lab_16bit_raw.psd 9 16 raw 61 37 3 lab16.raw
python3 "$here/write_psd.py" lab_16bit_rle.psd 9 16 rle 61 37 3 lab16.raw
# Kinds that the plug-in does not read.
$im grey.pgm -depth 32 -define quantum:format=floating-point -endian MSB gray:grey32.raw
$im grey.pgm -depth 8 gray:grey8.raw
python3 "$here/write_psd.py" refused_grey_32bit.psd 1 32 raw 61 37 1 grey32.raw
python3 "$here/write_psd.py" refused_multichannel.psd 7 8 rle 61 37 1 grey8.raw

# Animations: two full frames (the first lossless, with alpha), and a
# first frame smaller than the canvas, placed inside it.
$im colour.ppm -flop PNG24:flopped.png
img2webp -loop 0 -lossless alpha.png -d 100 -lossy flopped.png -o animated.webp
$im colour.ppm -crop 40x20+0+0 +repage PNG24:part.png
cwebp -quiet -lossless part.png -o part.webp
cwebp -quiet -q 90 flopped.png -o whole.webp
webpmux -frame part.webp +100+10+6+0-b -frame whole.webp +100+0+0+0-b -loop 0 -o animated_placed.webp

$cc -O1 -o anim_dump -I"$webp_source/src" -I"$webp_source" "$webp_source/examples/anim_dump.c" \
    "$webp_source/examples/anim_util.c" "$webp_source/imageio/image_enc.c" "$webp_source/imageio/imageio_util.c" \
    -lwebpdemux -lwebp -lm
for animation in animated animated_placed; do
  ./anim_dump -folder . -prefix "${animation}_frame" -pam "$animation.webp" >/dev/null
  $im "${animation}_frame0000.pam" -depth 8 "rgba:$animation.webp.rgba"
done

for picture in *.psd; do
  case $picture in indexed_* | grey_alpha_* | refused_*) continue ;; esac
  $im "$picture[0]" -colorspace sRGB -depth 8 "rgba:$picture.rgba"
done
# ImageMagick 6 cannot read back the indexed PSD that it writes, and reads
# a grey one's alpha wrong: their references are the pictures written from.
for picture in indexed_*.psd; do $im few.ppm -depth 8 "rgba:$picture.rgba"; done
for picture in grey_alpha_*.psd; do $im grey_alpha.png -depth 8 "rgba:$picture.rgba"; done
rm -f ./*.raw ./*.pam anim_dump part.* whole.webp flopped.png
