// With only the shipped plug-ins in the plug-in folder, the real
// Tavrospi.dll draws every sample picture and lists and draws the members
// of archives that zip made, through its exports as a script calls them.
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

std::vector<uint32_t> ScreenPixels(const TestScreen& screen) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < SampleHeight; ++y)
    for (int x = 0; x < SampleWidth; ++x) pixels.push_back(0xFF000000u | screen.Pixel(x, y));
  return pixels;
}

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

class ShippedThroughDllTest : public DllTest {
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
  for (const char* sample : RefusedPictures)
    EXPECT_EQ(dll.ImageLoad(screen.record(), SamplePath(sample).c_str(), 0, &table), 12) << sample;
  for (const char* sample :
       {"colour.jpg", "few.gif", "colour.webp", "few_rle.bmp", "colour_rle.tga", "colour_plain.ppm"}) {
    std::string bytes = ReadSample(sample);
    std::string cut = scratch.Write(std::string("cut_") + sample, bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(dll.ImageLoad(screen.record(), cut.c_str(), 0, &table), 12) << sample;
  }
  std::string text = scratch.Write("notes.png", "Read me first.\n");
  EXPECT_EQ(dll.ImageLoad(screen.record(), text.c_str(), 0, &table), -1);
  EXPECT_NO_PLUGIN_LOADED();
}

TEST_F(ShippedThroughDllTest, GetArcFilesAndGetArcStrListWhatZipStored) {
  std::set<std::string> expected;
  size_t longest = 0;
  for (const auto& member : TreeMembers()) {
    expected.insert(member.first);
    longest = std::max(longest, member.first.size());
  }
  for (const char* sample : {"stored.zip", "deflated.zip", "piped.zip"}) {
    SCOPED_TRACE(sample);
    int32_t count = -1;
    ASSERT_EQ(dll.GetArcFiles(&count, SamplePath(sample).c_str(), 0, 0), -static_cast<int32_t>(longest));
    ASSERT_EQ(count, static_cast<int32_t>(expected.size()));
    TestVariable names(count, static_cast<int16_t>((longest + 4) / 4));
    ASSERT_EQ(dll.GetArcStr(names.record(), SamplePath(sample).c_str(), 0, 0), 0);
    std::set<std::string> listed;
    for (int i = 0; i < count; ++i) listed.insert(names.Element(i));
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(names.GuardsIntact());
  }
  int32_t count = -1;
  EXPECT_EQ(dll.GetArcFiles(&count, SamplePath("many.zip").c_str(), 0, 0), -6);  // "zz.png", "m00001"
  EXPECT_EQ(count, 65541);
  EXPECT_EQ(dll.GetArcFiles(&count, SamplePath("empty.zip").c_str(), 0, 0), 0);
  EXPECT_EQ(count, 0);
  EXPECT_NO_PLUGIN_LOADED();
}

TEST_F(ShippedThroughDllTest, ArcImageLoadDrawsMembersOfZipArchives) {
  const PictureCase colour = PictureNamed("colour.png"), alpha = PictureNamed("alpha.png"),
                    few = PictureNamed("few.gif");
  for (const char* sample : {"stored.zip", "deflated.zip", "piped.zip"}) {
    SCOPED_TRACE(sample);
    ASSERT_EQ(dll.SetArcName(0, SamplePath(sample).c_str(), 0, 0), 0);
    ExpectDrawn(colour, "pics\\colour.png");
    ExpectDrawn(alpha, "pics\\deep\\er\\alpha.png");
    ExpectDrawn(few, "PICS\\FEW.GIF");
  }
  ASSERT_EQ(dll.SetArcName(0, SamplePath("many.zip").c_str(), 0, 0), 0);
  ExpectDrawn(colour, "zz.png");
}

TEST_F(ShippedThroughDllTest, ArcImageLoadRefusesWhatItCannotDraw) {
  TestScreen screen(SampleWidth, SampleHeight);
  PaletteTable table = MarkedPaletteTable();
  ASSERT_EQ(dll.SetArcName(0, SamplePath("deflated.zip").c_str(), 0, 0), 0);
  EXPECT_EQ(dll.ArcImageLoad(screen.record(), "no such member.png", 0, &table), 12);
  EXPECT_EQ(dll.ArcImageLoad(screen.record(), "readme.txt", 0, &table), -1);  // no image plug-in takes a text
  ASSERT_EQ(dll.SetArcName(0, SamplePath("encrypted.zip").c_str(), 0, 0), 0);
  EXPECT_EQ(dll.ArcImageLoad(screen.record(), "pics\\colour.png", 0, &table), 12);
  EXPECT_NO_PLUGIN_LOADED();
}

TEST_F(ShippedThroughDllTest, DamagedFilesGiveFailures) {
  std::string archive = ReadSample("deflated.zip");
  std::string cut = scratch.Write("cut.zip", archive.substr(0, archive.size() / 2));
  int32_t count = -77;
  EXPECT_EQ(dll.GetArcFiles(&count, cut.c_str(), 0, 0), 12);
  EXPECT_EQ(count, -77);
  std::string picture = ReadSample("colour.png");
  std::string cutPicture = scratch.Write("cut.png", picture.substr(0, picture.size() / 2));
  TestScreen screen(SampleWidth, SampleHeight);
  PaletteTable table = MarkedPaletteTable();
  EXPECT_EQ(dll.ImageLoad(screen.record(), cutPicture.c_str(), 0, &table), 12);
  EXPECT_NO_PLUGIN_LOADED();
}

}  // namespace

namespace {

// Every picture loads the image plug-in twice and every listing the
// archive plug-in twice (the probe, then the request). Plug-ins built with
// the C++ exception runtime kept a TLS slot of every load, and a host ended
// after some 500 pictures: 600 of each are over 1,100 loads per plug-in,
// more than a process has TLS slots.
TEST_F(ShippedThroughDllTest, PluginsKeptATlsSlotOfEveryLoad) {
  TestScreen screen(SampleWidth, SampleHeight);
  PaletteTable table = MarkedPaletteTable();
  std::string picture = SamplePath("colour.bmp");
  std::string archive = SamplePath("deflated.zip");
  for (int i = 0; i < 600; ++i) {
    ASSERT_EQ(dll.ImageLoad(screen.record(), picture.c_str(), 0, &table), 0) << "picture " << i;
    int32_t count = -1;
    ASSERT_LT(dll.GetArcFiles(&count, archive.c_str(), 0, 0), 0) << "listing " << i;
    ASSERT_GT(count, 0) << "listing " << i;
  }
  DWORD slot = TlsAlloc();
  EXPECT_NE(slot, TLS_OUT_OF_INDEXES);
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
}

}  // namespace
