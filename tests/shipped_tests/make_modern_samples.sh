#!/bin/sh
# Writes the HEIC, AVIF and JPEG XL samples into FOLDER with Debian's own
# encoders (heif-enc, avifenc, cjxl), and each one's reference with the
# same libraries' own decoders (heif-convert, avifdec, djxl) through
# ImageMagick into NAME.rgba (top-down rows of red, green, blue and alpha,
# 8 bits each; 10-bit pictures are rounded to 8 there). The sources are
# the 61 x 37 pictures of make_samples.sh. Usage: make_modern_samples.sh FOLDER
set -eu
out=$1
. "$(cd "$(dirname "$0")" && pwd)/sample_tools.sh"
start_samples make_modern_samples "$out" "$im" heif-enc heif-convert avifenc avifdec cjxl djxl python3

$im -size 61x37 -seed 7 plasma:red-blue -depth 8 PNG24:colour.png
$im colour.png \( -size 61x37 gradient:white-black \) -alpha off -compose copy_opacity -composite -depth 8 PNG32:alpha.png
$im colour.png -depth 16 PNG48:colour_16bit.png
# Stored turned or mirrored, with the property that turns or mirrors it back.
$im colour.png -rotate 90 PNG24:sideways.png
$im colour.png -flop PNG24:flopped.png
# Two frames, for the first one.
$im colour.png \( colour.png -negate \) -loop 0 -delay 10 frames.gif
$im colour.png PNG24:frame1.png
$im colour.png -negate PNG24:frame2.png

heif-enc -q 90 colour.png -o colour.heic >/dev/null
heif-enc -q 90 alpha.png -o alpha.heic >/dev/null
heif-enc -q 90 -b 10 colour_16bit.png -o colour_10bit.heic >/dev/null
heif-enc -L colour.png -o lossless.heic >/dev/null
avifenc -s 8 -j 1 colour.png colour.avif >/dev/null
avifenc -s 8 -j 1 alpha.png alpha.avif >/dev/null
avifenc -s 8 -j 1 -d 10 colour_16bit.png colour_10bit.avif >/dev/null
avifenc -s 8 -j 1 --irot 3 sideways.png turned.avif >/dev/null
avifenc -s 8 -j 1 --imir 1 flopped.png mirrored.avif >/dev/null
avifenc -s 8 -j 1 frame1.png frame2.png animated.avif >/dev/null
cjxl colour.png colour.jxl -d 1 --quiet 2>/dev/null
cjxl colour.png lossless.jxl -d 0 --quiet 2>/dev/null
cjxl alpha.png alpha.jxl -d 0 --quiet 2>/dev/null
cjxl alpha.png alpha_lossy.jxl -d 1 --quiet 2>/dev/null
cjxl frames.gif animated.jxl -d 0 --quiet 2>/dev/null
# A HEIF whose picture is coded with a codec that is not read here: the
# item type of colour.heic's one image, renamed.
python3 - <<'PY'
data = open("colour.heic", "rb").read()
assert data.count(b"hvc1") == 1
open("other_codec.heic", "wb").write(data.replace(b"hvc1", b"vvc1"))
PY

# References: heif-convert applies rotation and mirroring (avifdec leaves
# them out), avifdec gives an animation's first frame.
for picture in *.heic turned.avif mirrored.avif; do
  [ "$picture" = other_codec.heic ] && continue
  heif-convert "$picture" "$picture.png" >/dev/null
done
for picture in colour.avif alpha.avif colour_10bit.avif animated.avif; do
  avifdec -j 1 "$picture" "$picture.png" >/dev/null
done
for picture in *.jxl; do
  djxl "$picture" "$picture.png" --quiet 2>/dev/null || djxl "$picture" "$picture.png" >/dev/null
done
for reference in *.heic.png *.avif.png *.jxl.png; do
  $im "$reference[0]" -depth 8 "rgba:${reference%.png}.rgba"
done
rm -f *.heic.png *.avif.png *.jxl.png sideways.png flopped.png frame1.png frame2.png frames.gif colour_16bit.png
