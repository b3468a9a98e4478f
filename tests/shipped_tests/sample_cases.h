// What make_samples.sh writes: the pictures, with the reference each was
// made from and what the image plug-in must return for it.
#pragma once
#include <windows.h>

#include <map>
#include <string>

#include <cstdint>
#include <vector>

#include "support/bench.h"
#include "support/host_screen.h"
#include "support/shipped_samples.h"

struct PictureCase {
  const char* file;  // its reference is <file>.rgba
  int bitCount;      // of the bitmap that the plug-in returns
  int largest;       // greatest difference allowed in one channel
  double mean;       // mean difference allowed over all channels
};

// One sample per kind of picture that the plug-in reads, against
// ImageMagick's decode of the same file. Lossless pictures match exactly,
// except where the scaling of samples to 8 bits may round the other way
// (bit fields, a largest PNM sample of 1000, libwebp's alpha). JPEG:
// ImageMagick decodes with the same library and the same methods, so the
// pictures match within the rounding of its CMYK conversion.
inline const PictureCase Pictures[] = {
    {"colour.png", 24, 0, 0},
    {"colour_interlaced.png", 24, 0, 0},
    {"colour_16bit.png", 24, 0, 0},
    {"alpha.png", 32, 0, 0},
    {"alpha_16bit.png", 32, 0, 0},
    {"few.png", 8, 0, 0},
    {"few_rgb.png", 8, 0, 0},  // true colour, 40 colours counted
    {"fewclear.png", 8, 0, 0},
    {"grey.png", 8, 0, 0},
    {"grey_4bit.png", 8, 0, 0},
    {"grey_16bit.png", 8, 0, 0},
    {"grey_alpha.png", 8, 0, 0},  // premultiplied, grey has at most 256 colours
    {"colour.jpg", 24, 1, 0.1},
    {"colour_progressive.jpg", 24, 1, 0.1},
    {"colour_arithmetic.jpg", 24, 1, 0.1},
    {"grey.jpg", 8, 1, 0.1},
    {"colour_cmyk.jpg", 24, 2, 0.5},
    {"colour_orient2.jpg", 24, 1, 0.1},
    {"colour_orient3.jpg", 24, 1, 0.1},
    {"colour_orient4.jpg", 24, 1, 0.1},
    {"colour_orient5.jpg", 24, 1, 0.1},
    {"colour_orient6.jpg", 24, 1, 0.1},
    {"colour_orient7.jpg", 24, 1, 0.1},
    {"colour_orient8.jpg", 24, 1, 0.1},
    {"few.gif", 8, 0, 0},
    {"few_interlaced.gif", 8, 0, 0},
    {"fewclear.gif", 8, 0, 0},
    {"colour.webp", 24, 1, 0.1},
    {"colour_lossless.webp", 24, 0, 0},
    {"few_lossless.webp", 8, 0, 0},
    {"alpha_lossless.webp", 32, 1, 0.5},
    {"alpha.webp", 32, 2, 0.5},
    {"colour.bmp", 24, 0, 0},
    {"colour_topdown.bmp", 24, 0, 0},
    {"colour_555.bmp", 24, 1, 0.5},
    {"colour_rgb555.bmp", 16, 1, 0.5},
    {"colour_rgb32.bmp", 32, 0, 0},  // plain 32-bit: keeps its depth, opaque
    {"colour_565.bmp", 24, 1, 0.5},
    {"alpha.bmp", 32, 0, 0},
    {"few.bmp", 8, 0, 0},
    {"few_rle.bmp", 8, 0, 0},
    {"few_os2.bmp", 8, 0, 0},
    {"few16.bmp", 4, 0, 0},
    {"few_rle4.bmp", 4, 0, 0},
    {"mono.bmp", 1, 0, 0},
    {"colour.tga", 24, 0, 0},
    {"colour_rle.tga", 24, 0, 0},
    {"alpha.tga", 32, 0, 0},
    {"alphaclear.tga", 8, 0, 0},
    {"few.tga", 8, 0, 0},
    {"few_origin.tga", 8, 0, 0},
    {"few_origin_rle.tga", 8, 0, 0},
    {"grey.tga", 8, 0, 0},
    {"grey_rle.tga", 8, 0, 0},
    {"colour.psd", 24, 0, 0},
    {"colour_p6.ppm", 24, 0, 0},
    {"few_p6.ppm", 8, 0, 0},
    {"colour_plain.ppm", 24, 0, 0},
    {"colour_16bit.ppm", 24, 0, 0},
    {"colour_1000.ppm", 24, 1, 0.5},
    {"grey_p5.pgm", 8, 0, 0},
    {"grey_plain.pgm", 8, 0, 0},
    {"grey_16bit.pgm", 8, 0, 0},
    {"grey_15.pgm", 8, 0, 0},
    {"mono_p4.pbm", 8, 0, 0},
    {"mono_plain.pbm", 8, 0, 0},
};

// Pictures of kinds that the plug-in does not read: GetPicture gives 2.
inline const char* const RefusedPictures[] = {"psd_webp\\refused_grey_32bit.psd", "psd_webp\\refused_multichannel.psd"};

// The case of a sample by its file name.
inline const PictureCase& PictureNamed(const std::string& file) {
  for (const PictureCase& picture : Pictures)
    if (file == picture.file) return picture;
  return Pictures[0];
}

// The screen's pixels, opaque, in the references' order.
inline std::vector<uint32_t> ScreenPixels(const TestScreen& screen) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < SampleHeight; ++y)
    for (int x = 0; x < SampleWidth; ++x) pixels.push_back(0xFF000000u | screen.Pixel(x, y));
  return pixels;
}

// Tavrospi.dll with the shipped plug-ins' folder scanned.
class ShippedDllTest : public DllTest {
 protected:
  void SetUp() override {
    DllTest::SetUp();
    std::string folder = ShippedPluginFolder();
    folder.pop_back();
    ASSERT_EQ(dll.SpiInit(0, folder.c_str(), 0, ""), -3) << "both kinds of plug-in in " << folder;
  }
  void TearDown() override {
    dll.SpiExit(0, 0, 0, 0);
    DllTest::TearDown();
  }
};
