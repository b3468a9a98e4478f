#!/bin/sh
# Writes the shipped plug-ins' samples into FOLDER with tools that no one
# here wrote: ImageMagick draws the pictures, Info-ZIP's zip packs the
# archives. Each reference picture also goes out as raw RGBA bytes
# (NAME.rgba, top-down rows), against which the tests compare what the image
# plug-in decodes. Usage: make_samples.sh FOLDER
set -eu
out=$1
if command -v magick >/dev/null 2>&1; then im=magick; else im=convert; fi
command -v "$im" >/dev/null 2>&1 || { echo "make_samples: ImageMagick (convert or magick) is missing" >&2; exit 1; }
command -v zip >/dev/null 2>&1 || { echo "make_samples: Info-ZIP's zip is missing" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
cd "$out"
export LC_ALL=C.UTF-8

# Reference pictures, 61 x 37 (an odd width, so rows need padding):
# colour has thousands of colours; alpha adds a top-to-bottom alpha ramp
# that ends fully transparent; few has 40 colours; fewclear makes one of
# them transparent; grey has at most 256 levels.
$im -size 61x37 -seed 7 plasma:red-blue -depth 8 colour.ppm
$im colour.ppm \( -size 61x37 gradient:white-black \) -alpha off -compose copy_opacity -composite -depth 8 PNG32:alpha_ref.png
$im colour.ppm +dither -colors 40 -depth 8 few.ppm
corner=$($im few.ppm -format '%[pixel:p{0,0}]' info:)
$im few.ppm -alpha set -transparent "$corner" -depth 8 PNG32:fewclear_ref.png
$im colour.ppm -colorspace gray -depth 8 grey.pgm
for ref in colour.ppm alpha_ref.png few.ppm fewclear_ref.png grey.pgm; do
  $im "$ref" -depth 8 "rgba:${ref%%.*}.rgba"
done
mv alpha_ref.rgba alpha.rgba
mv fewclear_ref.rgba fewclear.rgba

# Pictures in each format.
$im colour.ppm PNG24:colour.png
$im colour.ppm -interlace PNG PNG24:colour_interlaced.png
$im colour.ppm -depth 16 PNG48:colour_16bit.png
$im alpha_ref.png PNG32:alpha.png
$im few.ppm PNG8:few.png
$im fewclear_ref.png PNG8:fewclear.png
$im grey.pgm -define png:color-type=0 -depth 8 PNG:grey.png
$im colour.ppm -quality 92 colour.jpg
$im colour.ppm -quality 92 -interlace Plane colour_progressive.jpg
$im grey.pgm -quality 92 grey.jpg
$im colour.ppm -type TrueColor BMP3:colour.bmp
$im few.ppm -type Palette -compress None BMP3:few.bmp
$im few.ppm -type Palette BMP3:few_rle.bmp
$im alpha_ref.png -type TrueColorAlpha BMP:alpha.bmp
$im few.ppm few.gif
$im fewclear_ref.png fewclear.gif
# ImageMagick stores TGA rows top first whatever origin the header names:
# -orient top-left makes the header say so, and -flip puts the rows bottom
# first under the default bottom-left origin.
$im colour.ppm -flip -compress None colour.tga
$im colour.ppm -orient top-left -compress RLE colour_rle.tga
$im alpha_ref.png -orient top-left -compress None alpha.tga
$im few.ppm -orient top-left -type Palette -compress None few.tga
$im colour.ppm colour.psd
$im colour.ppm -depth 16 colour_16bit.ppm
$im grey.pgm -depth 16 grey_16bit.pgm
rm alpha_ref.png fewclear_ref.png

# An archive, for the image plug-in to decline (make_archives.sh writes the
# archive plug-in's samples).
zip -q -9 deflated.zip colour.png few.gif
