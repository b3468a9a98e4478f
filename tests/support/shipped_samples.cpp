/*
 * Gives plug-in tests the two sides of a comparison: the pixels that a plug-in decoded and the
 * pixels that a reference file predicts. DecodeInMemory hands bytes to an entry and lets
 * ReadBitmap turn the two returned handles into pixels; ReadReference loads raw RGBA, and Compare
 * measures both channel by channel through Expected. Failures are recorded with EXPECT and
 * ADD_FAILURE, which do not end the test, so the code after them still has to cope with the bad
 * case.
 */
#include "support/shipped_samples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "support/bench.h"

std::string SamplePath(const std::string& name) { return "samples\\" + name; }

std::string ReadSample(const std::string& name) {
  std::string path = ProgramFolder() + SamplePath(name);
  EXPECT_TRUE(FileExists(path)) << path << " is missing: make_samples.sh runs before this test";
  return ReadWholeFile(path);
}

std::string ShippedPluginFolder() { return ProgramFolder() + "plugins\\"; }

ShippedPlugin::ShippedPlugin(const std::string& fileName) {
  std::string path = ShippedPluginFolder() + fileName;
  // The altered search path makes Windows look for the plug-in's own dependencies in the plug-in's
  // folder, which requires the absolute path built above. A failed load leaves module_ null, and
  // loaded() tells the test.
  module_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  EXPECT_NE(module_, nullptr) << path << " does not load";
}

ShippedPlugin::~ShippedPlugin() {
  if (module_ != nullptr) FreeLibrary(module_);
}

uint32_t ReferencePicture::Expected(int x, int y) const {
  const uint8_t* pixel = rgba.data() + 4 * (static_cast<size_t>(y) * SampleWidth + x);
  unsigned alpha = pixel[3];
  uint32_t value = alpha << 24;
  // Adding 127 before dividing by 255 rounds to the nearest value: colour 200 at alpha 128 gives
  // (25600 + 127) / 255 = 100. The shifts 16, 8 and 0 place red, green and blue.
  for (int c = 0; c < 3; ++c) value |= ((pixel[c] * alpha + 127) / 255) << (16 - 8 * c);
  return value;
}

size_t ReferencePicture::DistinctColors() const {
  std::set<uint32_t> colors;
  for (int y = 0; y < SampleHeight; ++y)
    for (int x = 0; x < SampleWidth; ++x) colors.insert(Expected(x, y) & 0xFFFFFF);
  return colors.size();
}

ReferencePicture ReadReference(const std::string& name) {
  ReferencePicture reference;
  std::string bytes = ReadSample(name + ".rgba");
  EXPECT_EQ(bytes.size(), size_t{4} * SampleWidth * SampleHeight) << name;
  // A file of the wrong size has already failed the test; cutting or zero-padding it here keeps
  // Expected within the vector.
  bytes.resize(size_t{4} * SampleWidth * SampleHeight);
  reference.rgba.assign(bytes.begin(), bytes.end());
  return reference;
}

int DecodeInMemory(GetPictureProc getPicture, const char* bytes, int32_t length, DecodedBitmap& bitmap) {
  HLOCAL info = nullptr, bits = nullptr;
  int result = getPicture(bytes, length, PluginInputInMemory, &info, &bits, nullptr, 0);
  // The bitmap is copied out before the handles are freed below, and on a failure the caller's
  // bitmap stays untouched.
  if (result == 0) bitmap = ReadBitmap(info, bits);
  if (result != 0) EXPECT_TRUE(info == nullptr && bits == nullptr) << "a failed call left a handle";
  if (info) LocalFree(info);
  if (bits) LocalFree(bits);
  return result;
}

DecodedBitmap ReadBitmap(HLOCAL info, HLOCAL bits) {
  DecodedBitmap bitmap;
  const auto* header = static_cast<const BITMAPINFOHEADER*>(LocalLock(info));
  const auto* rows = static_cast<const uint8_t*>(LocalLock(bits));
  if (header == nullptr || rows == nullptr) {
    ADD_FAILURE() << "a returned handle cannot be locked";
    if (header) LocalUnlock(info);
    if (rows) LocalUnlock(bits);
    return bitmap;
  }
  bitmap.width = header->biWidth;
  bitmap.height = header->biHeight;
  bitmap.bitCount = header->biBitCount;
  bitmap.colorsUsed = header->biClrUsed;
  bitmap.infoBytes = LocalSize(info);
  bitmap.bitsBytes = LocalSize(bits);
  const auto* colors = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(header) + 40);
  // Rows are padded to 4 bytes: 61 pixels of 24 bits are 1464 bits, which gives 46 units or 184
  // bytes for 183 bytes of colour.
  size_t stride = (static_cast<size_t>(bitmap.width) * bitmap.bitCount + 31) / 32 * 4;
  bool bottomUp = bitmap.height > 0;
  int height = bottomUp ? bitmap.height : -bitmap.height;
  bool known = bitmap.bitCount == 1 || bitmap.bitCount == 4 || bitmap.bitCount == 8 || bitmap.bitCount == 16 ||
               bitmap.bitCount == 24 || bitmap.bitCount == 32;
  // This has to precede the pixel loop, which relies on it to stay within the bits block. A
  // rejected bitmap returns its header values but no pixels, so Compare reports it as wholly
  // different.
  if (stride * height > bitmap.bitsBytes || !known || header->biCompression != BI_RGB) {
    ADD_FAILURE() << "unexpected bitmap: " << bitmap.width << "x" << bitmap.height << "x" << bitmap.bitCount;
    LocalUnlock(info);
    LocalUnlock(bits);
    return bitmap;
  }
  for (int y = 0; y < height; ++y) {
    // A positive height means that the last row is stored first, so y = 0 of 37 rows reads stored
    // row 36.
    const uint8_t* row = rows + stride * (bottomUp ? height - 1 - y : y);
    for (int x = 0; x < bitmap.width; ++x) {
      uint32_t pixel;
      if (bitmap.bitCount <= 8) {
        int bits = bitmap.bitCount, perByte = 8 / bits;
        // The leftmost pixel sits in the highest bits. With 4 bits per pixel, x = 2 shifts byte 1
        // right by 4 and x = 3 shifts it by 0.
        unsigned index = (row[x / perByte] >> (8 - bits * (x % perByte + 1))) & ((1u << bits) - 1);
        const RGBQUAD& color = colors[index];
        pixel = 0xFF000000u | color.rgbRed << 16 | color.rgbGreen << 8 | color.rgbBlue;
      } else if (bitmap.bitCount == 16) {  // five bits each of red, green and blue
        unsigned value = row[2 * x] | row[2 * x + 1] << 8;
        auto eight = [](unsigned five) { return (five & 31) * 255 / 31; };
        pixel = 0xFF000000u | eight(value >> 10) << 16 | eight(value >> 5) << 8 | eight(value);
      } else if (bitmap.bitCount == 24) {
        pixel = 0xFF000000u | row[3 * x + 2] << 16 | row[3 * x + 1] << 8 | row[3 * x];
      } else {
        pixel = static_cast<uint32_t>(row[4 * x + 3]) << 24 | row[4 * x + 2] << 16 | row[4 * x + 1] << 8 | row[4 * x];
      }
      bitmap.pixels.push_back(pixel);
    }
  }
  bitmap.height = height;
  LocalUnlock(info);
  LocalUnlock(bits);
  return bitmap;
}

PixelDifference Compare(const std::vector<uint32_t>& pixels, const ReferencePicture& reference, bool withAlpha) {
  PixelDifference difference;
  if (pixels.size() != size_t{SampleWidth} * SampleHeight) {
    // 256 is above the 255 that one channel can differ by, so a wrong pixel count exceeds every
    // tolerance below that.
    difference.largest = 256;
    difference.mean = 256;
    return difference;
  }
  double total = 0;
  int channels = withAlpha ? 4 : 3;
  for (int y = 0; y < SampleHeight; ++y) {
    for (int x = 0; x < SampleWidth; ++x) {
      uint32_t actual = pixels[static_cast<size_t>(y) * SampleWidth + x], expected = reference.Expected(x, y);
      for (int c = 0; c < channels; ++c) {
        int shift = c == 3 ? 24 : 16 - 8 * c;
        int delta = std::abs(static_cast<int>((actual >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF));
        if (delta > difference.largest) difference.largest = delta;
        total += delta;
      }
    }
  }
  difference.mean = total / (double{SampleWidth} * SampleHeight * channels);
  return difference;
}

GuardedBytes::GuardedBytes(const std::string& bytes) : size_(bytes.size()) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  size_t page = system.dwPageSize;
  // Rounds the size up to whole pages and adds one for the guard. With 4096-byte pages, 5000 bytes
  // take 2 + 1 pages, the guard starts at 8192 and the data at 3192. An empty input takes the
  // guard page alone.
  size_t pages = (size_ + page - 1) / page + 1;
  region_ = VirtualAlloc(nullptr, pages * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (region_ == nullptr) {
    ADD_FAILURE() << "VirtualAlloc failed";
    return;
  }
  char* guard = static_cast<char*>(region_) + (pages - 1) * page;
  data_ = guard - size_;
  if (size_ != 0) std::memcpy(data_, bytes.data(), size_);
  DWORD old;
  // The page is closed after the copy; the data's end touches it, while the slack lies in front of
  // the data and stays readable.
  EXPECT_TRUE(VirtualProtect(guard, page, PAGE_NOACCESS, &old));
}

GuardedBytes::~GuardedBytes() {
  if (region_ != nullptr) VirtualFree(region_, 0, MEM_RELEASE);
}
