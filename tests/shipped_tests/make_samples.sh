#!/bin/sh
# Writes the shipped plug-ins' samples into FOLDER with tools that no one
# here wrote: ImageMagick, cjpeg, cwebp, gifsicle and exiftool make the pictures (a
# few kinds that none of them writes come from write_odd_pictures.py), and
# Info-ZIP's zip packs the archives. Each picture's reference is
# ImageMagick's own decode of it, upright (NAME.rgba, top-down rows of red,
# green, blue and alpha), against which the tests compare what the image
# plug-in decodes. Usage: make_samples.sh FOLDER
set -eu
out=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/sample_tools.sh"
start_samples make_samples "$out" "$im" zip cjpeg cwebp exiftool gifsicle python3

# Sources, 61 x 37 (an odd width, so rows need padding): colour has
# thousands of colours; alpha adds a top-to-bottom alpha ramp that ends
# fully transparent; few has 40 colours and few16 16; fewclear makes one
# of few's colours transparent; grey has at most 256 levels; mono is black
# and white. sideways is colour turned a quarter, for the EXIF orientations
# that turn it back.
$im -size 61x37 -seed 7 plasma:red-blue -depth 8 colour.ppm
$im colour.ppm \( -size 61x37 gradient:white-black \) -alpha off -compose copy_opacity -composite -depth 8 PNG32:alpha_src.png
$im colour.ppm +dither -colors 40 -depth 8 few.ppm
$im colour.ppm +dither -colors 16 -depth 8 few16.ppm
corner=$($im few.ppm -format '%[pixel:p{0,0}]' info:)
$im few.ppm -alpha set -transparent "$corner" -depth 8 PNG32:fewclear_src.png
$im colour.ppm -colorspace gray -depth 8 grey.pgm
$im grey.pgm -threshold 50% mono.pbm
$im colour.ppm -rotate 90 sideways.ppm

# Pictures in each format, one per kind that the plug-in reads.
$im colour.ppm PNG24:colour.png
$im colour.ppm -interlace PNG PNG24:colour_interlaced.png
$im colour.ppm -depth 16 PNG48:colour_16bit.png
$im alpha_src.png PNG32:alpha.png
$im alpha_src.png -depth 16 PNG64:alpha_16bit.png
$im few.ppm PNG8:few.png
$im few.ppm PNG24:few_rgb.png
$im fewclear_src.png PNG8:fewclear.png
$im grey.pgm -define png:color-type=0 -depth 8 PNG:grey.png
$im grey.pgm -define png:color-type=0 -depth 4 PNG:grey_4bit.png
$im grey.pgm -define png:color-type=0 -depth 16 PNG:grey_16bit.png
$im grey.pgm alpha_src.png -compose copy_opacity -composite -define png:color-type=4 PNG:grey_alpha.png
$im colour.ppm -quality 92 colour.jpg
$im colour.ppm -quality 92 -interlace Plane colour_progressive.jpg
cjpeg -arithmetic -quality 92 colour.ppm > colour_arithmetic.jpg
$im grey.pgm -quality 92 grey.jpg
$im colour.ppm -colorspace CMYK -quality 92 colour_cmyk.jpg
# EXIF orientation n: 2 to 4 flip colour itself, 5 to 8 turn sideways back.
for n in 2 3 4 5 6 7 8; do
  if [ "$n" -le 4 ]; then source=colour.ppm; else source=sideways.ppm; fi
  $im "$source" -quality 92 "colour_orient$n.jpg"
  exiftool -q -overwrite_original -n -Orientation=$n "colour_orient$n.jpg"
done
$im few.ppm few.gif
$im few.ppm -interlace GIF few_interlaced.gif
$im fewclear_src.png fewclear.gif
# few's first frame at 40,30 on a 300 x 250 screen whose background colour
# is not black.
gifsicle --logical-screen 300x250 --position 40,30 --background "#$($im few.ppm -format '%[hex:p{0,0}]' info:)" \
  few.gif > few_screen.gif
cwebp -quiet -q 90 colour.png -o colour.webp
cwebp -quiet -lossless colour.png -o colour_lossless.webp
cwebp -quiet -lossless few_rgb.png -o few_lossless.webp
cwebp -quiet -lossless -exact alpha.png -o alpha_lossless.webp
cwebp -quiet -q 90 alpha.png -o alpha.webp
$im colour.ppm -type TrueColor BMP3:colour.bmp
$im few.ppm -type Palette -compress None BMP3:few.bmp
$im few.ppm -type Palette BMP3:few_rle.bmp
$im few16.ppm -type Palette -compress None BMP3:few16.bmp
$im mono.pbm -type Bilevel BMP3:mono.bmp
$im few.ppm -type Palette BMP2:few_os2.bmp
$im colour.ppm -define bmp:subtype=RGB555 BMP:colour_555.bmp
$im colour.ppm -define bmp:subtype=RGB565 BMP:colour_565.bmp
$im alpha_src.png -type TrueColorAlpha BMP:alpha.bmp
# ImageMagick stores TGA rows top first whatever origin the header names:
# -orient top-left makes the header say so, and -flip puts the rows bottom
# first under the default bottom-left origin.
$im colour.ppm -flip -compress None colour.tga
$im colour.ppm -orient top-left -compress RLE colour_rle.tga
$im alpha_src.png -orient top-left -compress None alpha.tga
$im few.ppm -orient top-left -type Palette -compress None few.tga
$im fewclear_src.png -orient top-left -type TrueColorAlpha -compress None alphaclear.tga
$im grey.pgm -orient top-left -type Grayscale -compress None grey.tga
$im grey.pgm -orient top-left -type Grayscale -compress RLE grey_rle.tga
$im colour.ppm colour.psd
cp colour.ppm colour_p6.ppm
cp few.ppm few_p6.ppm
$im colour.ppm -compress None colour_plain.ppm
$im colour.ppm -depth 16 colour_16bit.ppm
cp grey.pgm grey_p5.pgm
$im grey.pgm -compress None grey_plain.pgm
$im grey.pgm -depth 16 grey_16bit.pgm
$im grey.pgm -depth 4 grey_15.pgm
cp mono.pbm mono_p4.pbm
$im mono.pbm -compress None mono_plain.pbm
python3 "$here/write_odd_pictures.py" colour.ppm few16.ppm few.ppm
# PSD of every mode, the animated WebP and the kinds that the plug-in
# refuses as formats it does not read: make_psd_webp_samples.sh.

rm alpha_src.png fewclear_src.png sideways.ppm

# References: ImageMagick's decode of every picture, upright. Its TGA
# reader ignores where a colour map begins, so those two take their source.
for picture in *.png *.jpg *.gif *.webp *.bmp *.tga *.psd *.ppm *.pgm *.pbm; do
  $im "$picture[0]" -auto-orient -depth 8 "rgba:$picture.rgba"  # [0]: a PSD's composite
done
$im few.ppm -depth 8 rgba:few_origin.tga.rgba
cp few_origin.tga.rgba few_origin_rle.tga.rgba
# An archive, for the image plug-in to decline (make_archives.sh writes the
# archive plug-in's samples).
zip -q -9 deflated.zip colour.png few.gif
