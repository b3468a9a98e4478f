// PSD of every colour mode and depth, raw and run-length, and animated
// WebP, through iftavimg.spi's entry points and through Tavrospi.dll's
// ImageLoad, against the references that make_psd_webp_samples.sh wrote
// (ImageMagick's decode of each PSD, anim_dump's first frame of each
// animation); and damaged files, which must give 3, never a picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "iftavimg/picture_info.h"
#include "shipped_tests/sample_cases.h"
#include "support/bench.h"
#include "support/host_screen.h"
#include "support/shipped_samples.h"
#include "susie_plugin.h"

namespace {

std::string Sample(const std::string& name) { return "psd_webp\\" + name; }

// Lossless kinds match exactly but for rounding: 16-bit samples, CMYK and
// white taken out of a transparent composite may round the other way.
// Lab: ImageMagick puts a and b's zero at 127.5 of 255, half a step below
// the file's 128, which shows most where a colour leaves sRGB's gamut.
// The animations' references are not premultiplied.
const PictureCase Layered[] = {
    {"bitmap_none.psd", 8, 0, 0},           {"bitmap_rle.psd", 8, 0, 0},
    {"grey_none.psd", 8, 0, 0},             {"grey_rle.psd", 8, 0, 0},
    {"grey_16bit_none.psd", 8, 0, 0},       {"grey_16bit_rle.psd", 8, 0, 0},
    {"grey_alpha_none.psd", 8, 1, 0.1},     {"grey_alpha_rle.psd", 8, 1, 0.1},
    {"indexed_none.psd", 8, 0, 0},          {"indexed_rle.psd", 8, 0, 0},
    {"rgb_none.psd", 24, 0, 0},             {"rgb_rle.psd", 24, 0, 0},
    {"rgb_16bit_none.psd", 24, 0, 0},       {"rgb_16bit_rle.psd", 24, 0, 0},
    {"rgb_alpha_none.psd", 32, 1, 0.2},     {"rgb_alpha_rle.psd", 32, 1, 0.2},
    {"rgb_alpha_16bit_none.psd", 32, 1, 0.2}, {"rgb_alpha_16bit_rle.psd", 32, 1, 0.2},
    {"cmyk_none.psd", 24, 1, 0.3},          {"cmyk_rle.psd", 24, 1, 0.3},
    {"cmyk_16bit_none.psd", 24, 1, 0.3},    {"cmyk_16bit_rle.psd", 24, 1, 0.3},
    {"lab_raw.psd", 24, 20, 2.0},           {"lab_rle.psd", 24, 20, 2.0},
    {"lab_16bit_raw.psd", 24, 4, 0.6},      {"lab_16bit_rle.psd", 24, 4, 0.6},
    {"animated.webp", 32, 1, 0.5},          {"animated_placed.webp", 32, 0, 0},
};

// A 4 x 4 RGB PSD with run-length rows: header, three empty sections, the
// compression word, then `counts` (one 16-bit count per row per channel)
// and `data`.
std::string RunLengthPsd(const std::string& counts, const std::string& data) {
  std::string psd("8BPS\0\1\0\0\0\0\0\0\0\3\0\0\0\4\0\0\0\4\0\x08\0\3", 26);
  psd += std::string(12, '\0') + std::string("\0\1", 2);
  return psd + counts + data;
}

// The PSD of 4 x 4 RGB pixels with every row a run of four bytes of 0x41:
// each row "\xFD\x41", a count of 2.
std::string SoundRunLengthPsd() {
  std::string counts, data;
  for (int row = 0; row < 12; ++row) counts += std::string("\0\2", 2), data += "\xFD\x41";
  return RunLengthPsd(counts, data);
}

struct DamagedCase {
  const char* what;
  std::string bytes;
};

// Run-length data whose counts disagree with the rows they stand for.
std::vector<DamagedCase> DamagedRunLengths() {
  std::string sound = SoundRunLengthPsd();
  std::string longRuns = sound;
  longRuns.back() = '\x41';
  longRuns[longRuns.size() - 2] = '\xFB';  // the last row unpacks to 6 bytes
  std::string pastTheEnd = sound;
  pastTheEnd[26 + 12 + 2 + 22] = '\1';  // the last count claims 258 bytes
  return {
      {"counts all 0, no pixel data (64 bytes)", RunLengthPsd(std::string(24, '\0'), "")},
      {"counts all 0, the pixel data there", RunLengthPsd(std::string(24, '\0'), sound.substr(64))},
      {"a row that unpacks to more than its width", longRuns},
      {"a count past the file's end", pastTheEnd},
      {"the count table cut", sound.substr(0, 50)},
  };
}

class PsdWebpPluginTest : public ::testing::Test {
 protected:
  ShippedPlugin plugin{"iftavimg.spi"};
  GetPictureInfoProc getPictureInfo = plugin.Entry<GetPictureInfoProc>("GetPictureInfo");
  GetPictureProc getPicture = plugin.Entry<GetPictureProc>("GetPicture");

  int Decode(const char* bytes, int32_t length, DecodedBitmap& bitmap) {
    return DecodeInMemory(getPicture, bytes, length, bitmap);
  }
};

TEST_F(PsdWebpPluginTest, DecodesEveryModeAndTheFirstFrameAsTheReferenceDecoders) {
  for (const PictureCase& picture : Layered) {
    SCOPED_TRACE(picture.file);
    std::string bytes = ReadSample(Sample(picture.file));
    GuardedBytes guarded(bytes);
    DecodedBitmap bitmap;
    ASSERT_EQ(Decode(guarded.data(), guarded.size(), bitmap), 0);
    EXPECT_EQ(bitmap.width, SampleWidth);
    EXPECT_EQ(bitmap.height, SampleHeight);
    EXPECT_EQ(bitmap.bitCount, picture.bitCount);
    PixelDifference difference = Compare(bitmap.pixels, ReadReference(Sample(picture.file)), picture.bitCount == 32);
    EXPECT_LE(difference.largest, picture.largest);
    EXPECT_LE(difference.mean, picture.mean);
    PictureInfo info{};
    ASSERT_EQ(getPictureInfo(bytes.data(), static_cast<int32_t>(bytes.size()), PluginInputInMemory, &info), 0);
    EXPECT_EQ(info.width, SampleWidth);
    EXPECT_EQ(info.height, SampleHeight);
    // The header's depth: a grey PSD with alpha reads as 32, which
    // GetPicture's count of its colours makes 8.
    EXPECT_EQ(info.colorDepth, HeaderDepth(picture));
    ExpectInfoOfItsBitmap(getPictureInfo, getPicture, bytes, HeaderDepth(picture));
  }
}

// A frame smaller than the canvas is drawn where it is placed, the rest of
// the canvas transparent (black, premultiplied), as a viewer shows it.
TEST_F(PsdWebpPluginTest, FirstFrameSmallerThanTheCanvasLeavesTheRestTransparent) {
  std::string bytes = ReadSample(Sample("animated_placed.webp"));
  DecodedBitmap bitmap;
  ASSERT_EQ(Decode(bytes.data(), static_cast<int32_t>(bytes.size()), bitmap), 0);
  ASSERT_EQ(bitmap.pixels.size(), size_t{SampleWidth} * SampleHeight);
  EXPECT_EQ(bitmap.pixels[0], 0u) << "outside the frame";
  EXPECT_EQ(bitmap.pixels[size_t{SampleWidth} * SampleHeight - 1], 0u) << "outside the frame";
  EXPECT_EQ(bitmap.pixels[size_t{6} * SampleWidth + 10] >> 24, 0xFFu) << "the frame's first pixel";
}

TEST_F(PsdWebpPluginTest, CutFilesGive3WithoutReadingPastTheirBytes) {
  for (const PictureCase& picture : Layered) {
    SCOPED_TRACE(picture.file);
    std::string bytes = ReadSample(Sample(picture.file));
    ExpectCutCopiesGive3(getPicture, bytes,
                         {size_t{30}, bytes.size() / 4, bytes.size() / 2, bytes.size() * 7 / 8, bytes.size() - 1});
  }
}

TEST_F(PsdWebpPluginTest, RunLengthCountsThatDisagreeWithTheRowsGive3) {
  std::string sound = SoundRunLengthPsd();
  DecodedBitmap bitmap;
  ASSERT_EQ(Decode(sound.data(), static_cast<int32_t>(sound.size()), bitmap), 0);
  EXPECT_EQ(bitmap.pixels[0], 0xFF414141u);
  for (const DamagedCase& damaged : DamagedRunLengths()) {
    GuardedBytes bytes(damaged.bytes);
    EXPECT_EQ(Decode(bytes.data(), bytes.size(), bitmap), 3) << damaged.what;
  }
}

// Kinds of PSD not read give 2: zip-compressed composites (the 32-bit and
// multichannel samples are in RefusedPictures, which the other tests try).
TEST_F(PsdWebpPluginTest, ZipCompressedCompositeIsAKindNotRead) {
  std::string psd = SoundRunLengthPsd();
  psd[26 + 12 + 1] = '\2';
  DecodedBitmap bitmap;
  EXPECT_EQ(Decode(psd.data(), static_cast<int32_t>(psd.size()), bitmap), 2);
}

class PsdWebpThroughDllTest : public ShippedDllTest {};

TEST_F(PsdWebpThroughDllTest, ImageLoadDrawsEveryModeAndTheFirstFrame) {
  for (const PictureCase& picture : Layered) ExpectImageLoadDrawsItsReference(dll, picture, Sample(picture.file));
}

TEST_F(PsdWebpThroughDllTest, CutAndMiscountedFilesGive12ForBrokenData) {
  TestScreen screen(SampleWidth, SampleHeight);
  PaletteTable table = MarkedPaletteTable();
  ExpectCutHalvesGive12({Sample("cmyk_16bit_rle.psd"), Sample("lab_rle.psd"), Sample("animated.webp")});
  for (const DamagedCase& damaged : DamagedRunLengths()) {
    std::string path = scratch.Write("miscounted.psd", damaged.bytes);
    EXPECT_EQ(dll.ImageLoad(screen.record(), path.c_str(), 0, &table), 12) << damaged.what;
    EXPECT_REASON("iftavimg.spi GetPicture gave 3 (broken data)") << damaged.what;
  }
  EXPECT_NO_PLUGIN_LOADED();
}

}  // namespace
