// iftavimg.spi called directly, as any host calls an image plug-in, on
// pictures that ImageMagick wrote from known reference pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iftavimg/picture_info.h"
#include "process_resources.h"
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
    return DecodeInMemory(entry ? entry : getPicture, bytes, length, bitmap);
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
  EXPECT_EQ(formats, 11);  // PNG, JPEG, BMP, GIF, WebP, TGA, PSD, PNM, HEIC/HEIF, AVIF, JPEG XL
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
      {"sound.webp", std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20)},
      {"document.psd", "%PDF-1.4\n"},
      {"header.bmp", std::string("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x99\0\0\0", 18) + std::string(40, '\1')},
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

TEST_F(ImagePluginTest, DecodesEverySampleAsImageMagickDoes) {
  for (const PictureCase& picture : Pictures) {
    SCOPED_TRACE(picture.file);
    std::string bytes = ReadSample(picture.file);
    ReferencePicture reference = ReadReference(picture.file);
    DecodedBitmap bitmap;
    ASSERT_EQ(Decode(bytes.data(), static_cast<int32_t>(bytes.size()), bitmap), 0);
    EXPECT_EQ(bitmap.width, SampleWidth);
    EXPECT_EQ(bitmap.height, SampleHeight);
    EXPECT_EQ(bitmap.bitCount, picture.bitCount);
    if (picture.bitCount <= 8) {
      EXPECT_GT(bitmap.colorsUsed, 0u);
      EXPECT_LE(bitmap.colorsUsed, 1u << picture.bitCount);
      EXPECT_GE(bitmap.infoBytes, 40 + 4 * bitmap.colorsUsed);
    }
    PixelDifference difference = Compare(bitmap.pixels, reference, picture.bitCount == 32);
    EXPECT_LE(difference.largest, picture.largest);
    EXPECT_LE(difference.mean, picture.mean);
  }
}

// A true-colour picture of 256 colours or fewer comes back 8-bit with
// exactly its colours (a transparent one premultiplied, so black).
TEST_F(ImagePluginTest, CountedPicturesCarryExactlyTheirColours) {
  for (const char* sample : {"few_rgb.png", "few_lossless.webp", "few_p6.ppm", "alphaclear.tga"}) {
    SCOPED_TRACE(sample);
    std::string bytes = ReadSample(sample);
    DecodedBitmap bitmap;
    ASSERT_EQ(Decode(bytes.data(), static_cast<int32_t>(bytes.size()), bitmap), 0);
    ASSERT_EQ(bitmap.bitCount, 8);
    EXPECT_EQ(bitmap.colorsUsed, ReadReference(sample).DistinctColors());
    EXPECT_EQ(bitmap.bitsBytes, size_t{64} * SampleHeight) << "the rows' block is cut to the 8-bit rows";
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

TEST_F(ImagePluginTest, PictureInfoReadsTheHeaderAloneForTheBitmapsSize) {
  for (const PictureCase& picture : Pictures) {
    SCOPED_TRACE(picture.file);
    ExpectInfoOfItsBitmap(getPictureInfo, getPicture, ReadSample(picture.file), HeaderDepth(picture));
  }
}

// The header alone gives the size: a file cut in its pixel data is
// broken to GetPicture, yet GetPictureInfo answers for it.
TEST_F(ImagePluginTest, PictureInfoOfAFileCutInItsPixelDataIsItsHeaders) {
  for (const char* sample : {"colour.jpg", "colour_orient6.jpg", "colour_progressive.jpg", "colour.png", "few.gif",
                             "colour.webp", "colour_lossless.webp", "colour.tga", "colour_p6.ppm"}) {
    SCOPED_TRACE(sample);
    std::string bytes = ReadSample(sample);
    GuardedBytes part(bytes.substr(0, bytes.size() * 3 / 4));
    DecodedBitmap bitmap;
    EXPECT_EQ(Decode(part.data(), part.size(), bitmap), 3);
    PictureInfo info{};
    ASSERT_EQ(getPictureInfo(part.data(), part.size(), PluginInputInMemory, &info), 0);
    EXPECT_EQ(info.width, SampleWidth);
    EXPECT_EQ(info.height, SampleHeight);
    EXPECT_EQ(info.colorDepth, PictureNamed(sample).bitCount);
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
    // Too short to be recognised, an unknown format; else damaged data.
    for (size_t cut : {size_t{0}, size_t{10}}) {
      GuardedBytes part(bytes.substr(0, cut));
      EXPECT_GE(Decode(part.data(), part.size(), bitmap), 2) << "cut to " << cut << " bytes";
    }
    ExpectCutCopiesGive3(getPicture, bytes,
                         {bytes.size() / 4, bytes.size() / 2, bytes.size() * 3 / 4, bytes.size() * 7 / 8});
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

// A Huffman table segment of 300 symbols, more than any table holds (a
// decoder that filled a 256-entry table without checking wrote past it).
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

// A header number past its limit is broken data, however many digits it
// has: summed in 32 bits, 4294967297 wrapped round to 1 and was drawn.
TEST_F(ImagePluginTest, PnmHeaderNumbersPastTheirLimitAreBroken) {
  const std::string headers[] = {
      std::string("P5\n4294967297 1\n255\n\x80"),
      std::string("P5\n1 4294967297\n255\n\x80"),
      std::string("P5\n1 1\n4294967551\n\x80"),  // wraps to 255
      std::string("P2\n1 1\n255\n4294967296\n"),  // a plain sample, wraps to 0
      std::string("P6\n99999999999999999999999 1\n255\n\x80\x80\x80"),
  };
  for (const std::string& header : headers) {
    SCOPED_TRACE(header);
    GuardedBytes bytes(header);
    DecodedBitmap bitmap;
    EXPECT_EQ(Decode(bytes.data(), bytes.size(), bitmap), 3);
    // GetPictureInfo reads the header alone: a plain sample past it is
    // seen only by the decode.
    const bool inHeader = header.compare(0, 2, "P2") != 0;
    PictureInfo info{};
    EXPECT_EQ(getPictureInfo(bytes.data(), bytes.size(), PluginInputInMemory, &info), inHeader ? 3 : 0);
  }
}

// JPEG processes that the plug-in does not decode are a kind not read (2),
// not damaged data (3): a sound file says its process in its frame marker.
// Made from a baseline file by rewriting the marker and sample precision.
TEST_F(ImagePluginTest, JpegKindsNotReadAreAnUnknownFormat) {
  const std::string baseline = ReadSample("colour.jpg");
  const size_t frame = baseline.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  const struct {
    const char* kind;
    char marker;
    char precision;
  } kinds[] = {{"12-bit samples", '\xC1', 12}, {"lossless", '\xC3', 8}, {"hierarchical", '\xC5', 8}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.kind);
    std::string jpeg = baseline;
    jpeg[frame + 1] = kind.marker;
    jpeg[frame + 4] = kind.precision;
    GuardedBytes bytes(jpeg);
    DecodedBitmap bitmap;
    EXPECT_EQ(Decode(bytes.data(), bytes.size(), bitmap), 2);
    PictureInfo info{};
    EXPECT_EQ(getPictureInfo(bytes.data(), bytes.size(), PluginInputInMemory, &info), 2);
  }
}

// GIF: the bitmap is the logical screen, as a viewer shows the first
// frame. What the frame leaves uncovered is transparent (black), not the
// screen's background colour; a frame reaching past the screen is clipped.
TEST_F(ImagePluginTest, GifFirstFrameIsShownOnItsLogicalScreen) {
  const ReferencePicture few = ReadReference("few.gif");
  const std::string placed = ReadSample("few_screen.gif");  // at 40,30 on 300 x 250
  std::string clipped = ReadSample("few.gif");
  clipped[6] = 50, clipped[7] = 0, clipped[8] = 20, clipped[9] = 0;  // a 50 x 20 screen
  const struct {
    const char* kind;
    const std::string& bytes;
    int width, height, left, top;
  } cases[] = {{"placed on a larger screen", placed, 300, 250, 40, 30},
               {"past a smaller screen", clipped, 50, 20, 0, 0}};
  for (const auto& gif : cases) {
    SCOPED_TRACE(gif.kind);
    DecodedBitmap bitmap;
    ASSERT_EQ(Decode(gif.bytes.data(), static_cast<int32_t>(gif.bytes.size()), bitmap), 0);
    ASSERT_EQ(bitmap.width, gif.width);
    ASSERT_EQ(bitmap.height, gif.height);
    EXPECT_EQ(bitmap.bitCount, 8);
    int wrong = 0;
    for (int y = 0; y < gif.height; ++y)
      for (int x = 0; x < gif.width; ++x) {
        const int fx = x - gif.left, fy = y - gif.top;
        const bool inFrame = fx >= 0 && fx < SampleWidth && fy >= 0 && fy < SampleHeight;
        if (bitmap.pixels[static_cast<size_t>(y) * gif.width + x] != (inFrame ? few.Expected(fx, fy) : 0xFF000000u))
          ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "pixels unlike the frame on a black screen";
  }
}

TEST_F(ImagePluginTest, NonPicturesAndKindsNotReadAreAnUnknownFormat) {
  DecodedBitmap bitmap;
  std::string text = "Read me first.\n";
  EXPECT_EQ(Decode(text.data(), static_cast<int32_t>(text.size()), bitmap), 2);
  for (const char* sample : RefusedPictures) {
    std::string bytes = ReadSample(sample);
    EXPECT_EQ(Decode(bytes.data(), static_cast<int32_t>(bytes.size()), bitmap), 2) << sample;
  }
}

// A host loads and frees the plug-in twice for every picture, so nothing
// linked into it may keep anything per load: MinGW's emulated thread-local
// variables (libjpeg-turbo's, as Debian's build makes them) kept a TLS slot
// of every load, and a host ran out of slots after some 540 pictures. Each
// load here decodes through every library, which sets up what it keeps
// (libjpeg-turbo's SIMD dispatch) on first use.
TEST(ImagePluginLoadsTest, ThreeHundredLoadsKeepNoTlsSlotHandleOrMemory) {
  const std::string path = ShippedPluginFolder() + "iftavimg.spi";
  std::vector<std::string> pictures;
  for (const char* sample : {"colour.jpg", "colour_progressive.jpg", "colour.png", "few.gif", "colour.webp",
                             "psd_webp\\animated.webp", "colour.psd", "colour.bmp"})
    pictures.push_back(ReadSample(sample));
  auto loadDecodeAndFree = [&] {
    HMODULE plugin = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(plugin, nullptr);
    auto getPicture = reinterpret_cast<GetPictureProc>(reinterpret_cast<void*>(GetProcAddress(plugin, "GetPicture")));
    for (const std::string& bytes : pictures) {
      HLOCAL info = nullptr, bits = nullptr;
      EXPECT_EQ(getPicture(bytes.data(), static_cast<int32_t>(bytes.size()), PluginInputInMemory, &info, &bits,
                           nullptr, 0),
                0);
      LocalFree(info);
      LocalFree(bits);
    }
    FreeLibrary(plugin);
  };
  auto nextTlsIndex = [] {
    DWORD index = TlsAlloc();
    TlsFree(index);
    return index;
  };
  for (int i = 0; i < 10; ++i) loadDecodeAndFree();  // the heap settles
  DWORD tlsBefore = nextTlsIndex();
  ProcessResources before = MeasureResources();
  for (int i = 0; i < 300; ++i) loadDecodeAndFree();
  ProcessResources after = MeasureResources();
  EXPECT_EQ(nextTlsIndex(), tlsBefore);
  EXPECT_EQ(after.handles, before.handles);
  EXPECT_EQ(after.modules, before.modules);
  EXPECT_LE(after.privateBytes, before.privateBytes + 256 * 1024) << before << " then " << after;
}

}  // namespace
