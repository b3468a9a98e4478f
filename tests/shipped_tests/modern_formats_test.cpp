// HEIC, AVIF and JPEG XL in iftavimg.spi, called directly and through the
// real Tavrospi.dll, on samples that Debian's own encoders wrote at test
// time (make_modern_samples.sh), each against the same library's own
// decoder; and the plug-in's loads and frees, which must give back their
// TLS slot and leave no thread behind.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iftavimg/picture_info.h"
#include "process_resources.h"
#include "shipped_tests/sample_cases.h"
#include "susie_plugin.h"
#include "support/bench.h"
#include "support/host_screen.h"
#include "support/shipped_samples.h"

namespace {

std::string Modern(const std::string& name) { return "modern\\" + name; }

// Lossy pictures differ from the reference decoder only by rounding: the
// library is the same; 10-bit ones may round to 8 the other way, and
// libheif's YUV to RGB differs from heif-convert's by its 8-bit step.
const PictureCase ModernPictures[] = {
    {"colour.heic", 24, 2, 0.5},
    {"alpha.heic", 32, 2, 0.5},
    {"colour_10bit.heic", 24, 2, 0.6},
    {"lossless.heic", 24, 2, 0.5},
    {"colour.avif", 24, 2, 0.5},
    {"alpha.avif", 32, 2, 0.5},
    {"colour_10bit.avif", 24, 2, 0.6},
    {"turned.avif", 24, 2, 0.5},     // stored a quarter turned, irot turns it back
    {"mirrored.avif", 24, 2, 0.5},   // stored mirrored, imir mirrors it back
    {"animated.avif", 24, 2, 0.5},   // its still image, the first frame
    {"colour.jxl", 24, 1, 0.1},
    {"lossless.jxl", 24, 0, 0},
    {"alpha.jxl", 32, 1, 0.1},
    {"alpha_lossy.jxl", 32, 1, 0.1},
    {"animated.jxl", 24, 0, 0},      // the first frame
};
const char* const CutSamples[] = {"colour.heic", "colour.avif", "colour.jxl", "lossless.jxl"};

DWORD ThreadsOfThisProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  DWORD count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

class ModernFormatsTest : public ::testing::Test {
 protected:
  // GetPicture from memory through `module`; the bitmap read back, both handles freed.
  static int Decode(GetPictureProc getPicture, const std::string& bytes, DecodedBitmap& bitmap) {
    return DecodeInMemory(getPicture, bytes.data(), static_cast<int32_t>(bytes.size()), bitmap);
  }
};

TEST_F(ModernFormatsTest, DecodesEverySampleAsDebiansOwnDecoderDoes) {
  ShippedPlugin plugin("iftavimg.spi");
  auto getPicture = plugin.Entry<GetPictureProc>("GetPicture");
  auto getPictureInfo = plugin.Entry<GetPictureInfoProc>("GetPictureInfo");
  auto isSupported = plugin.Entry<IsSupportedProc>("IsSupported");
  ASSERT_TRUE(getPicture && getPictureInfo && isSupported);
  for (const PictureCase& picture : ModernPictures) {
    SCOPED_TRACE(picture.file);
    std::string bytes = ReadSample(Modern(picture.file));
    std::string head = bytes.substr(0, 2048);
    head.resize(2048, '\0');
    EXPECT_EQ(isSupported("picture.bin", &head[0]), 1);
    PictureInfo info{};
    ASSERT_EQ(getPictureInfo(bytes.data(), static_cast<int32_t>(bytes.size()), PluginInputInMemory, &info), 0);
    EXPECT_EQ(info.width, SampleWidth);
    EXPECT_EQ(info.height, SampleHeight);
    // The header's depth: the animations' alpha channel reads as 32, which
    // GetPicture, finding every pixel opaque, makes 24.
    EXPECT_EQ(info.colorDepth, HeaderDepth(picture));
    ExpectInfoOfItsBitmap(getPictureInfo, getPicture, bytes, HeaderDepth(picture));

    DecodedBitmap bitmap;
    ASSERT_EQ(Decode(getPicture, bytes, bitmap), 0);
    EXPECT_EQ(bitmap.width, SampleWidth);
    EXPECT_EQ(bitmap.height, SampleHeight);
    EXPECT_EQ(bitmap.bitCount, picture.bitCount);
    PixelDifference difference = Compare(bitmap.pixels, ReadReference(Modern(picture.file)), picture.bitCount == 32);
    EXPECT_LE(difference.largest, picture.largest);
    EXPECT_LE(difference.mean, picture.mean);
  }
}

TEST_F(ModernFormatsTest, CutFilesGive3AndAnotherCodecGives2) {
  ShippedPlugin plugin("iftavimg.spi");
  auto getPicture = plugin.Entry<GetPictureProc>("GetPicture");
  ASSERT_NE(getPicture, nullptr);
  for (const char* sample : CutSamples) {
    SCOPED_TRACE(sample);
    std::string bytes = ReadSample(Modern(sample));
    ExpectCutCopiesGive3(getPicture, bytes, {bytes.size() / 2, bytes.size() - 1, size_t{40}});
  }
  DecodedBitmap bitmap;
  EXPECT_EQ(Decode(getPicture, ReadSample(Modern("other_codec.heic")), bitmap), 2);
}

// The header's size (the ispe box) is the bitmap's: coded data of another
// size is damage, or GetPictureInfo would answer a size that GetPicture
// does not give.
TEST_F(ModernFormatsTest, HeifCodedDataOfAnotherSizeThanItsHeaderIsBroken) {
  ShippedPlugin plugin("iftavimg.spi");
  auto getPicture = plugin.Entry<GetPictureProc>("GetPicture");
  auto getPictureInfo = plugin.Entry<GetPictureInfoProc>("GetPictureInfo");
  ASSERT_TRUE(getPicture && getPictureInfo);
  // (The HEIC samples' first ispe box is not the primary image's.)
  for (const char* sample : {"colour.avif", "alpha.avif"}) {
    SCOPED_TRACE(sample);
    std::string bytes = ReadSample(Modern(sample));
    size_t ispe = bytes.find("ispe");
    ASSERT_NE(ispe, std::string::npos);
    bytes[ispe + 4 + 4 + 3] = static_cast<char>(SampleWidth + 16);  // after the version and flags
    PictureInfo info{};
    ASSERT_EQ(getPictureInfo(bytes.data(), static_cast<int32_t>(bytes.size()), PluginInputInMemory, &info), 0);
    EXPECT_EQ(info.width, SampleWidth + 16);
    DecodedBitmap bitmap;
    EXPECT_EQ(Decode(getPicture, bytes, bitmap), 3);
  }
}

// Viewers call the plug-in from several threads at once: each thread
// decodes every sample five times, and must get what one thread got.
struct ThreadedDecodes {
  GetPictureProc getPicture;
  std::string samples[3];
  std::vector<uint32_t> expected[3];
  LONG failures = 0;
};

DWORD WINAPI DecodeFiveRounds(void* parameter) {
  auto& work = *static_cast<ThreadedDecodes*>(parameter);
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 3; ++i) {
      HLOCAL info = nullptr, bits = nullptr;
      const std::string& bytes = work.samples[i];
      int result = work.getPicture(bytes.data(), static_cast<int32_t>(bytes.size()), PluginInputInMemory, &info, &bits,
                                   nullptr, 0);
      if (result != 0 || ReadBitmap(info, bits).pixels != work.expected[i]) InterlockedIncrement(&work.failures);
      if (info) LocalFree(info);
      if (bits) LocalFree(bits);
    }
  }
  return 0;
}

TEST_F(ModernFormatsTest, DecodesOnSeveralThreadsAtOnce) {
  ShippedPlugin plugin("iftavimg.spi");
  ThreadedDecodes work{plugin.Entry<GetPictureProc>("GetPicture"),
                       {ReadSample(Modern("colour.heic")), ReadSample(Modern("alpha.avif")),
                        ReadSample(Modern("lossless.jxl"))}};
  ASSERT_NE(work.getPicture, nullptr);
  for (int i = 0; i < 3; ++i) {
    DecodedBitmap bitmap;
    ASSERT_EQ(Decode(work.getPicture, work.samples[i], bitmap), 0);
    work.expected[i] = bitmap.pixels;
  }
  DWORD threadsBefore = ThreadsOfThisProcess();
  HANDLE threads[4];
  for (HANDLE& thread : threads) {
    thread = CreateThread(nullptr, 0, DecodeFiveRounds, &work, 0, nullptr);
    ASSERT_NE(thread, nullptr);
  }
  WaitForMultipleObjects(4, threads, TRUE, INFINITE);
  for (HANDLE thread : threads) CloseHandle(thread);
  EXPECT_EQ(work.failures, 0);
  EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
}

class ModernThroughDllTest : public ShippedDllTest {};

TEST_F(ModernThroughDllTest, ImageLoadDrawsEverySample) {
  for (const PictureCase& picture : ModernPictures) ExpectImageLoadDrawsItsReference(dll, picture, Modern(picture.file));
}

TEST_F(ModernThroughDllTest, CutFilesAndAnotherCodecGive12WithTheirReason) {
  TestScreen screen(SampleWidth, SampleHeight);
  PaletteTable table = MarkedPaletteTable();
  EXPECT_EQ(dll.ImageLoad(screen.record(), SamplePath(Modern("other_codec.heic")).c_str(), 0, &table), 12);
  EXPECT_REASON("iftavimg.spi GetPicture gave 2 (unknown format)");
  for (const char* sample : CutSamples) ExpectCutHalvesGive12({Modern(sample)});
  EXPECT_NO_PLUGIN_LOADED();
}

// The C++ libraries of these formats keep per-thread exception state; in
// the runtime's own form that is an emulated TLS variable, which kept a
// TLS slot of every load of the plug-in (a host that loads it twice per
// picture ended after some 540 pictures); the runtime's locks kept a
// semaphore each, its emergency block and the HEVC decoder's tables their
// memory. Their decoders' threads must all be gone before the call returns.
TEST_F(ModernFormatsTest, LoadsAndFreesKeepNoTlsSlotAndNoThread) {
  const std::string samples[] = {ReadSample(Modern("colour.heic")), ReadSample(Modern("alpha.avif")),
                                 ReadSample(Modern("alpha.jxl"))};
  std::string path = ShippedPluginFolder() + "iftavimg.spi";
  auto loadAndDecode = [&](int round) {
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module, nullptr) << "load " << round;
    auto getPicture =
        reinterpret_cast<GetPictureProc>(reinterpret_cast<void*>(GetProcAddress(module, "GetPicture")));
    for (const std::string& bytes : samples) {
      DecodedBitmap bitmap;
      EXPECT_EQ(Decode(getPicture, bytes, bitmap), 0) << "load " << round;
    }
    FreeLibrary(module);
  };
  loadAndDecode(0);  // what the first load sets up in the process once
  uint32_t tlsBefore = NextFreeTlsIndex();
  DWORD threadsBefore = ThreadsOfThisProcess();
  ProcessResources before = MeasureResources();
  for (int round = 1; round <= 300 && !HasFatalFailure(); ++round) loadAndDecode(round);
  ProcessResources after = MeasureResources();
  EXPECT_EQ(NextFreeTlsIndex(), tlsBefore);
  EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
  EXPECT_EQ(after.modules, before.modules);
  EXPECT_EQ(after.handles, before.handles);
  EXPECT_LE(after.privateBytes, before.privateBytes + 256 * 1024) << before << " then " << after;
}

}  // namespace
