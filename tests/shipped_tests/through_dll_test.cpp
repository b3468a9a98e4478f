// With only the shipped plug-ins in the plug-in folder, the real
// Tavrospi.dll draws every sample picture through its exports as a script
// calls them (archive_through_dll_test.cpp has the archives).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "shipped_tests/sample_cases.h"
#include "support/bench.h"
#include "support/host_screen.h"
#include "support/shipped_samples.h"

namespace {

std::set<uint32_t> TableColors(const PaletteTable& table, size_t count) {
  std::set<uint32_t> colors;
  for (size_t i = 0; i < count; ++i)
    colors.insert(uint32_t{table.entries[i].red} << 16 | uint32_t{table.entries[i].green} << 8 | table.entries[i].blue);
  return colors;
}

std::set<uint32_t> ReferenceColors(const ReferencePicture& reference) {
  std::set<uint32_t> colors;
  for (int y = 0; y < SampleHeight; ++y)
    for (int x = 0; x < SampleWidth; ++x) colors.insert(reference.Expected(x, y) & 0xFFFFFF);
  return colors;
}

class ShippedThroughDllTest : public ShippedDllTest {
 protected:
  // Draws a picture (ImageLoad, or ArcImageLoad of a member of the current
  // archive) and checks the screen against the reference, and for 8-bit
  // pictures the palette table against the picture's colours.
  void ExpectDrawn(const PictureCase& picture, const std::string& member = "", bool paletteMode = false) {
    SCOPED_TRACE(std::string(picture.file) + (member.empty() ? "" : " as " + member) +
                 (paletteMode ? " on a palette screen" : ""));
    TestScreen screen(SampleWidth, SampleHeight, paletteMode);
    PaletteTable table = MarkedPaletteTable();
    int32_t result = member.empty() ? dll.ImageLoad(screen.record(), SamplePath(picture.file).c_str(), 0, &table)
                                    : dll.ArcImageLoad(screen.record(), member.c_str(), 0, &table);
    ASSERT_EQ(result, 0);
    ReferencePicture reference = ReadReference(picture.file);
    PixelDifference difference = Compare(ScreenPixels(screen), reference, false);
    EXPECT_LE(difference.largest, picture.largest);
    EXPECT_LE(difference.mean, picture.mean);
    // The table holds the picture's colours: exactly those when they were
    // counted, a superset when the picture brings its own table.
    if (picture.bitCount <= 8 && picture.largest == 0) {
      std::set<uint32_t> colors = ReferenceColors(reference), table256 = TableColors(table, 256);
      for (uint32_t color : colors) EXPECT_EQ(table256.count(color), 1u) << std::hex << color;
    }
    EXPECT_NO_PLUGIN_LOADED();
  }
};

TEST_F(ShippedThroughDllTest, ImageLoadDrawsEverySample) {
  for (const PictureCase& picture : Pictures) ExpectDrawn(picture);
}

// On a palette-mode screen a picture of 8 bits or fewer is drawn through
// the colour table that its own colours were put into, so it shows exactly.
TEST_F(ShippedThroughDllTest, PalettePicturesShowExactlyOnPaletteScreens) {
  for (const PictureCase& picture : Pictures) {
    if (picture.bitCount <= 8 && picture.largest == 0) ExpectDrawn(picture, "", true);
  }
}

TEST_F(ShippedThroughDllTest, PicturesOfKindsNotReadAndCutPicturesGive12) {
  TestScreen screen(SampleWidth, SampleHeight);
  PaletteTable table = MarkedPaletteTable();
  for (const char* sample : RefusedPictures) {
    EXPECT_EQ(dll.ImageLoad(screen.record(), SamplePath(sample).c_str(), 0, &table), 12) << sample;
    EXPECT_REASON("iftavimg.spi GetPicture gave 2 (unknown format)") << sample;
  }
  ExpectCutHalvesGive12({"colour.jpg", "few.gif", "colour.webp", "few_rle.bmp", "colour_rle.tga", "colour_plain.ppm"});
  std::string text = scratch.Write("notes.png", "Read me first.\n");
  EXPECT_EQ(dll.ImageLoad(screen.record(), text.c_str(), 0, &table), -1);
  EXPECT_NO_PLUGIN_LOADED();
}

TEST_F(ShippedThroughDllTest, DamagedFilesGiveFailures) {
  std::string picture = ReadSample("colour.png");
  std::string cutPicture = scratch.Write("cut.png", picture.substr(0, picture.size() / 2));
  TestScreen screen(SampleWidth, SampleHeight);
  PaletteTable table = MarkedPaletteTable();
  EXPECT_EQ(dll.ImageLoad(screen.record(), cutPicture.c_str(), 0, &table), 12);
  EXPECT_REASON("iftavimg.spi GetPicture gave 3 (broken data)");
  EXPECT_NO_PLUGIN_LOADED();
}

}  // namespace

namespace {

// Every picture loads the image plug-in twice (the probe, then the
// request). Plug-ins built with the C++ exception runtime kept a TLS slot
// of every load, and a host ended after some 500 pictures: 600 pictures
// are 1,200 loads, more than a process has TLS slots (archive_through_dll_test
// does the same for the archive plug-in).
TEST_F(ShippedThroughDllTest, PluginsKeptATlsSlotOfEveryLoad) {
  TestScreen screen(SampleWidth, SampleHeight);
  PaletteTable table = MarkedPaletteTable();
  std::string picture = SamplePath("colour.bmp");
  for (int i = 0; i < 600; ++i) {
    ASSERT_EQ(dll.ImageLoad(screen.record(), picture.c_str(), 0, &table), 0) << "picture " << i;
  }
  DWORD slot = TlsAlloc();
  EXPECT_NE(slot, TLS_OUT_OF_INDEXES);
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
}

}  // namespace
