// What make_samples.sh writes: the pictures, with the reference each was
// made from and what the image plug-in must return for it.
#pragma once
#include <windows.h>

#include <map>
#include <string>

#include "support/shipped_samples.h"

struct PictureCase {
  const char* file;
  const char* reference;
  int bitCount;  // of the bitmap that the plug-in returns
  int largest;   // greatest difference allowed in one channel
  double mean;   // mean difference allowed over all channels
};

// Lossless formats must match exactly. JPEG (quality 92, chroma halved) is
// held to every channel within 48 of the source and 6 on average.
inline const PictureCase Pictures[] = {
    {"colour.png", "colour", 24, 0, 0},
    {"colour_interlaced.png", "colour", 24, 0, 0},
    {"colour_16bit.png", "colour", 24, 0, 0},
    {"alpha.png", "alpha", 32, 0, 0},
    {"few.png", "few", 8, 0, 0},
    {"fewclear.png", "fewclear", 8, 0, 0},
    {"grey.png", "grey", 8, 0, 0},
    {"colour.jpg", "colour", 24, 48, 6},
    {"colour_progressive.jpg", "colour", 24, 48, 6},
    {"grey.jpg", "grey", 8, 48, 6},
    {"colour.bmp", "colour", 24, 0, 0},
    {"few.bmp", "few", 8, 0, 0},
    {"alpha.bmp", "alpha", 32, 0, 0},
    {"few.gif", "few", 8, 0, 0},
    {"fewclear.gif", "fewclear", 8, 0, 0},
    {"colour.tga", "colour", 24, 0, 0},
    {"colour_rle.tga", "colour", 24, 0, 0},
    {"alpha.tga", "alpha", 32, 0, 0},
    {"few.tga", "few", 8, 0, 0},
    {"colour.psd", "colour", 24, 0, 0},
    {"colour.ppm", "colour", 24, 0, 0},
    {"grey.pgm", "grey", 8, 0, 0},
    // 16-bit PNM: the decoder once widened its channels past its own buffer.
    {"colour_16bit.ppm", "colour", 24, 0, 0},
    {"grey_16bit.pgm", "grey", 8, 0, 0},
};
