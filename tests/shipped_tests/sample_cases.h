// What make_samples.sh writes: the pictures, with the reference each was
// made from and what the image plug-in must return for it.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>

#include <cstdint>
#include <vector>

#include "iftavimg/picture_info.h"
#include "susie_plugin.h"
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

// GetPictureInfo's depth where it is not GetPicture's: the header shows
// true colour, or an alpha channel, and GetPicture finds in the pixels 256
// colours or fewer (8 bits), or no pixel below full opacity (24).
inline int HeaderDepth(const PictureCase& picture) {
  static const std::map<std::string, int> depths = {
      {"few_rgb.png", 24},        {"grey_alpha.png", 32},
      {"few_lossless.webp", 24},  {"alphaclear.tga", 32},
      {"few_p6.ppm", 24},         {"grey_alpha_none.psd", 32},
      {"grey_alpha_rle.psd", 32},
      {"animated.avif", 32},      {"animated.jxl", 32},  // an alpha channel, opaque throughout
  };
  auto found = depths.find(picture.file);
  return found != depths.end() ? found->second : picture.bitCount;
}

// GetPictureInfo of `bytes` against GetPicture's bitmap of the same bytes:
// the same width and height. The shortest part of the file that it
// answers 0 for (found by halving) is where what it reads ends: the header
// (the whole file for BMP, PSD and HEIF, whose headers are checked against
// the pixel data's extent); one byte short of that both calls give broken
// data, and shorter still the same failure.
inline void ExpectInfoOfItsBitmap(GetPictureInfoProc getPictureInfo, GetPictureProc getPicture,
                                  const std::string& bytes, int depth) {
  HLOCAL info = nullptr, bits = nullptr;
  ASSERT_EQ(getPicture(bytes.data(), static_cast<int32_t>(bytes.size()), PluginInputInMemory, &info, &bits, nullptr, 0),
            0);
  DecodedBitmap bitmap = ReadBitmap(info, bits);
  LocalFree(info);
  LocalFree(bits);
  PictureInfo record{};
  ASSERT_EQ(getPictureInfo(bytes.data(), static_cast<int32_t>(bytes.size()), PluginInputInMemory, &record), 0);
  EXPECT_EQ(record.width, bitmap.width);
  EXPECT_EQ(record.height, bitmap.height);
  EXPECT_EQ(record.colorDepth, depth);

  auto infoOfPart = [&](size_t size) {
    GuardedBytes part(bytes.substr(0, size));
    PictureInfo ignored{};
    return getPictureInfo(part.data(), part.size(), PluginInputInMemory, &ignored);
  };
  auto pictureOfPart = [&](size_t size) {
    GuardedBytes part(bytes.substr(0, size));
    HLOCAL partInfo = nullptr, partBits = nullptr;
    int result = getPicture(part.data(), part.size(), PluginInputInMemory, &partInfo, &partBits, nullptr, 0);
    if (partInfo) LocalFree(partInfo);
    if (partBits) LocalFree(partBits);
    return result;
  };
  size_t refused = 0, accepted = bytes.size();
  while (accepted - refused > 1) {
    size_t middle = refused + (accepted - refused) / 2;
    (infoOfPart(middle) == 0 ? accepted : refused) = middle;
  }
  SCOPED_TRACE("the header ends at byte " + std::to_string(accepted) + " of " + std::to_string(bytes.size()));
  EXPECT_EQ(infoOfPart(accepted - 1), 3);
  EXPECT_EQ(pictureOfPart(accepted - 1), 3);
  EXPECT_EQ(infoOfPart(accepted / 2), pictureOfPart(accepted / 2));
}

// GetPicture of `bytes` cut to each of `lengths` gives 3 (broken data)
// and leaves no handle. Each cut copy ends where an inaccessible page
// begins, so a read past the bytes given faults.
inline void ExpectCutCopiesGive3(GetPictureProc getPicture, const std::string& bytes,
                                 std::initializer_list<size_t> lengths) {
  for (size_t kept : lengths) {
    GuardedBytes part(bytes.substr(0, kept));
    DecodedBitmap bitmap;
    EXPECT_EQ(DecodeInMemory(getPicture, part.data(), part.size(), bitmap), 3) << "cut to " << kept << " bytes";
  }
}

// The screen's pixels, opaque, in the references' order.
inline std::vector<uint32_t> ScreenPixels(const TestScreen& screen) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < SampleHeight; ++y)
    for (int x = 0; x < SampleWidth; ++x) pixels.push_back(0xFF000000u | screen.Pixel(x, y));
  return pixels;
}

// ImageLoad of the sample `file` onto a screen of the samples' size draws
// it as its reference within the case's allowance, and no plug-in stays.
inline void ExpectImageLoadDrawsItsReference(TavrospiDll& dll, const PictureCase& picture, const std::string& file) {
  SCOPED_TRACE(file);
  TestScreen screen(SampleWidth, SampleHeight);
  PaletteTable table = MarkedPaletteTable();
  ASSERT_EQ(dll.ImageLoad(screen.record(), SamplePath(file).c_str(), 0, &table), 0);
  PixelDifference difference = Compare(ScreenPixels(screen), ReadReference(file), false);
  EXPECT_LE(difference.largest, picture.largest);
  EXPECT_LE(difference.mean, picture.mean);
  EXPECT_NO_PLUGIN_LOADED();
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

  // ImageLoad of the first half of each sample gives 12, the image
  // plug-in's "broken data" being the reason.
  void ExpectCutHalvesGive12(std::initializer_list<std::string> samples) {
    TestScreen screen(SampleWidth, SampleHeight);
    PaletteTable table = MarkedPaletteTable();
    for (const std::string& sample : samples) {
      std::string bytes = ReadSample(sample);
      std::string name = sample.substr(sample.find_last_of('\\') + 1);
      std::string cut = scratch.Write("cut_" + name, bytes.substr(0, bytes.size() / 2));
      EXPECT_EQ(dll.ImageLoad(screen.record(), cut.c_str(), 0, &table), 12) << sample;
      EXPECT_REASON("iftavimg.spi GetPicture gave 3 (broken data)") << sample;
    }
  }
};
