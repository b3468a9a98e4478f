// iftavimg.spi called directly, as any host calls an image plug-in, on
// pictures that ImageMagick wrote from known reference pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iftavimg/picture_info.h"
#include "susie_plugin.h"
#include "shipped_tests/sample_cases.h"
#include "support/bench.h"
#include "support/shipped_samples.h"

namespace {

class ImagePluginTest : public ::testing::Test {
 protected:
  ShippedPlugin plugin{"iftavimg.spi"};
  GetPluginInfoProc getPluginInfo = plugin.Entry<GetPluginInfoProc>("GetPluginInfo");
  IsSupportedProc isSupported = plugin.Entry<IsSupportedProc>("IsSupported");
  GetPictureInfoProc getPictureInfo = plugin.Entry<GetPictureInfoProc>("GetPictureInfo");
  GetPictureProc getPicture = plugin.Entry<GetPictureProc>("GetPicture");
  GetPictureProc getPreview = plugin.Entry<GetPictureProc>("GetPreview");
  ScratchFolder scratch;

  // IsSupported on a 2048-byte head of `bytes`, zero-filled as a host makes it.
  int Supports(const std::string& name, const std::string& bytes) {
    std::string head = bytes.substr(0, 2048);
    head.resize(2048, '\0');
    return isSupported(name.c_str(), &head[0]);
  }

  // GetPicture from memory; the bitmap read back, both handles freed.
  int Decode(const char* bytes, int32_t length, DecodedBitmap& bitmap, GetPictureProc entry = nullptr) {
    HLOCAL info = nullptr, bits = nullptr;
    int result = (entry ? entry : getPicture)(bytes, length, PluginInputInMemory, &info, &bits, nullptr, 0);
    if (result == 0) bitmap = ReadBitmap(info, bits);
    if (result != 0) {
      EXPECT_TRUE(info == nullptr && bits == nullptr) << "a failed call left a handle";
    }
    if (info) LocalFree(info);
    if (bits) LocalFree(bits);
    return result;
  }
};

TEST_F(ImagePluginTest, ExportsTheImageEntryPoints) {
  ASSERT_TRUE(plugin.loaded());
  EXPECT_NE(getPluginInfo, nullptr);
  EXPECT_NE(isSupported, nullptr);
  EXPECT_NE(getPictureInfo, nullptr);
  EXPECT_NE(getPicture, nullptr);
  EXPECT_NE(getPreview, nullptr);
}

TEST_F(ImagePluginTest, PluginInfoGivesVersionDescriptionAndAPairPerFormat) {
  char buffer[256];
  ASSERT_EQ(getPluginInfo(0, buffer, 5), 4);
  EXPECT_STREQ(buffer, "00IN");
  EXPECT_GT(getPluginInfo(1, buffer, sizeof buffer), 0);
  int formats = 0;
  while (getPluginInfo(2 * formats + 2, buffer, sizeof buffer) > 0) {
    EXPECT_EQ(std::string(buffer).substr(0, 2), "*.") << "pattern " << formats;
    EXPECT_GT(getPluginInfo(2 * formats + 3, buffer, sizeof buffer), 0) << "description " << formats;
    ++formats;
  }
  EXPECT_EQ(formats, 7);  // PNG, JPEG, BMP, GIF, TGA, PSD, PNM
  EXPECT_EQ(getPluginInfo(2 * formats + 3, buffer, sizeof buffer), 0);
  EXPECT_EQ(getPluginInfo(-1, buffer, sizeof buffer), 0);
  // A short buffer gets what fits and a NUL.
  EXPECT_EQ(getPluginInfo(0, buffer, 3), 2);
  EXPECT_STREQ(buffer, "00");
  EXPECT_EQ(getPluginInfo(0, buffer, 0), 0);
}

TEST_F(ImagePluginTest, IsSupportedDecidesByContentNotByName) {
  for (const PictureCase& picture : Pictures) {
    EXPECT_EQ(Supports("picture.txt", ReadSample(picture.file)), 1) << picture.file;
  }
  const struct {
    const char* name;
    std::string bytes;
  } refused[] = {
      {"readme.png", "Read me first.\n"},
      {"archive.jpg", ReadSample("deflated.zip")},
      {"zeros.bmp", std::string(2048, '\0')},
      {"run_length.bmp", ReadSample("few_rle.bmp")},  // run-length rows: not read, so not claimed
  };
  for (const auto& file : refused) EXPECT_EQ(Supports(file.name, file.bytes), 0) << file.name;
}

TEST_F(ImagePluginTest, IsSupportedReadsAFileHandleAndPutsItsPositionBack) {
  const struct {
    const char* sample;
    int answer;
  } cases[] = {{"few.gif", 1}, {"colour.jpg", 1}, {"deflated.zip", 0}};
  for (const auto& file : cases) {
    HANDLE handle = CreateFileA(SamplePath(file.sample).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << file.sample;
    ASSERT_EQ(reinterpret_cast<uintptr_t>(handle) & 0xFFFF0000u, 0u) << "handles are small numbers";
    EXPECT_EQ(isSupported(file.sample, handle), file.answer) << file.sample;
    EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_CURRENT), 0u) << file.sample;
    CloseHandle(handle);
  }
}

TEST_F(ImagePluginTest, DecodesEverySampleLikeItsSource) {
  for (const PictureCase& picture : Pictures) {
    SCOPED_TRACE(picture.file);
    std::string bytes = ReadSample(picture.file);
    ReferencePicture reference = ReadReference(picture.reference);
    DecodedBitmap bitmap;
    ASSERT_EQ(Decode(bytes.data(), static_cast<int32_t>(bytes.size()), bitmap), 0);
    EXPECT_EQ(bitmap.width, SampleWidth);
    EXPECT_EQ(bitmap.height, SampleHeight);
    EXPECT_EQ(bitmap.bitCount, picture.bitCount);
    if (picture.bitCount == 8) {
      EXPECT_GE(bitmap.infoBytes, 40 + 4 * bitmap.colorsUsed);
      if (picture.largest == 0) {
        EXPECT_EQ(bitmap.colorsUsed, reference.DistinctColors());
      }
    }
    PixelDifference difference = Compare(bitmap.pixels, reference, picture.bitCount == 32);
    EXPECT_LE(difference.largest, picture.largest);
    EXPECT_LE(difference.mean, picture.mean);
  }
}

TEST_F(ImagePluginTest, ReadsAFileFromAnOffsetAsFromMemory) {
  for (const char* sample : {"few.gif", "alpha.png", "colour.jpg"}) {
    SCOPED_TRACE(sample);
    std::string bytes = ReadSample(sample);
    std::string path = scratch.Write("held.bin", std::string(100, 'x') + bytes);
    DecodedBitmap fromMemory, fromFile;
    ASSERT_EQ(Decode(bytes.data(), static_cast<int32_t>(bytes.size()), fromMemory), 0);
    HLOCAL info = nullptr, bits = nullptr;
    ASSERT_EQ(getPicture(path.c_str(), 100, 0, &info, &bits, nullptr, 0), 0);
    fromFile = ReadBitmap(info, bits);
    LocalFree(info);
    LocalFree(bits);
    EXPECT_EQ(fromFile.bitCount, fromMemory.bitCount);
    EXPECT_EQ(fromFile.pixels, fromMemory.pixels);

    PictureInfo memoryInfo{}, fileInfo{};
    ASSERT_EQ(getPictureInfo(bytes.data(), static_cast<int32_t>(bytes.size()), PluginInputInMemory, &memoryInfo), 0);
    ASSERT_EQ(getPictureInfo(path.c_str(), 100, 0, &fileInfo), 0);
    for (const PictureInfo& got : {memoryInfo, fileInfo}) {
      EXPECT_EQ(got.width, SampleWidth);
      EXPECT_EQ(got.height, SampleHeight);
      EXPECT_EQ(got.colorDepth, fromMemory.bitCount);
      EXPECT_EQ(got.textInfo, nullptr);
    }
    DecodedBitmap preview;
    ASSERT_EQ(Decode(bytes.data(), static_cast<int32_t>(bytes.size()), preview, getPreview), 0);
    EXPECT_EQ(preview.pixels, fromMemory.pixels);
  }
}

TEST_F(ImagePluginTest, MissingFileAndOffsetPastItsEndFail) {
  HLOCAL info = nullptr, bits = nullptr;
  EXPECT_GE(getPicture("samples\\no such file.png", 0, 0, &info, &bits, nullptr, 0), 2);
  std::string path = SamplePath("few.gif");
  EXPECT_GE(getPicture(path.c_str(), 1 << 20, 0, &info, &bits, nullptr, 0), 2);
  EXPECT_TRUE(info == nullptr && bits == nullptr);
  PictureInfo picture{};
  EXPECT_GE(getPictureInfo("samples\\no such file.png", 0, 0, &picture), 2);
}

// Every sample cut short, or with its bytes damaged, ends exactly where an
// inaccessible page begins: a read past the bytes given would fault here.
TEST_F(ImagePluginTest, CutOrDamagedPicturesFailWithoutReadingPastTheirBytes) {
  for (const PictureCase& picture : Pictures) {
    SCOPED_TRACE(picture.file);
    std::string bytes = ReadSample(picture.file);
    DecodedBitmap bitmap;
    GuardedBytes whole(bytes);
    EXPECT_EQ(Decode(whole.data(), whole.size(), bitmap), 0);
    for (size_t cut : {size_t{0}, size_t{10}, bytes.size() / 4, bytes.size() / 2, bytes.size() * 3 / 4}) {
      GuardedBytes part(bytes.substr(0, cut));
      EXPECT_GE(Decode(part.data(), part.size(), bitmap), 2) << "cut to " << cut << " bytes";
    }
    // Damage in the middle may still decode (as other pixels) or fail;
    // either way nothing is read past the end and no handle is left.
    for (size_t at = bytes.size() / 3; at < bytes.size(); at += bytes.size() / 5 + 1) {
      std::string damaged = bytes;
      for (size_t i = at; i < at + 16 && i < damaged.size(); ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0xA7);
      GuardedBytes guarded(damaged);
      Decode(guarded.data(), guarded.size(), bitmap);
    }
  }
}

// The decoder fills a 256-entry table from a Huffman table segment without
// checking the count: a segment of 300 symbols wrote past it.
TEST_F(ImagePluginTest, HuffmanTableOfMoreThan256SymbolsIsRefused) {
  std::string jpeg = ReadSample("colour.jpg");
  size_t firstTable = jpeg.find("\xFF\xC4");
  ASSERT_NE(firstTable, std::string::npos);
  std::string counts(16, '\0');
  counts[14] = 45;
  counts[15] = static_cast<char>(255);
  std::string body = std::string(1, '\x00') + counts + std::string(300, '\x01');
  size_t size = body.size() + 2;
  std::string segment = std::string("\xFF\xC4") + static_cast<char>(size >> 8) + static_cast<char>(size & 0xFF) + body;
  jpeg.insert(firstTable, segment);
  GuardedBytes bytes(jpeg);
  DecodedBitmap bitmap;
  EXPECT_EQ(Decode(bytes.data(), bytes.size(), bitmap), 3);
  PictureInfo info{};
  EXPECT_EQ(getPictureInfo(bytes.data(), bytes.size(), PluginInputInMemory, &info), 3);
}

TEST_F(ImagePluginTest, NonPicturesAreAnUnknownFormat) {
  DecodedBitmap bitmap;
  std::string text = "Read me first.\n";
  EXPECT_EQ(Decode(text.data(), static_cast<int32_t>(text.size()), bitmap), 2);
  std::string rle = ReadSample("few_rle.bmp");
  EXPECT_EQ(Decode(rle.data(), static_cast<int32_t>(rle.size()), bitmap), 2);
}

}  // namespace
