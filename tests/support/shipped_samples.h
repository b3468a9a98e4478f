// Helpers for the tests of the plug-ins that we ship: the samples that
// tests/shipped_tests/make_samples.sh writes into bin\samples, the shipped
// plug-ins in bin\plugins, decoded bitmaps read back as pixels, byte blocks
// that end at an inaccessible page.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "susie_plugin.h"

// Every reference picture is drawn at this size (an odd width, so that
// rows need padding).
constexpr int SampleWidth = 61;
constexpr int SampleHeight = 37;

std::string SamplePath(const std::string& name);  // samples\<name>, relative to the program folder
std::string ReadSample(const std::string& name);  // fails the test when the sample is missing

// The shipped plug-ins' folder, absolute, with a trailing backslash.
std::string ShippedPluginFolder();

// A shipped plug-in loaded for one test and released at its end.
class ShippedPlugin {
 public:
  explicit ShippedPlugin(const std::string& fileName);
  ~ShippedPlugin();
  ShippedPlugin(const ShippedPlugin&) = delete;
  ShippedPlugin& operator=(const ShippedPlugin&) = delete;

  template <class Proc>
  Proc Entry(const char* name) const {
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  bool loaded() const { return module_ != nullptr; }

 private:
  HMODULE module_ = nullptr;
};

// A reference picture from NAME.rgba: top-down rows of red, green, blue and
// alpha. Expected() gives a pixel as the image plug-in hands it back:
// colours premultiplied by alpha, as 0xAARRGGBB.
struct ReferencePicture {
  std::vector<uint8_t> rgba;
  uint32_t Expected(int x, int y) const;
  size_t DistinctColors() const;  // of the premultiplied colours, alpha left aside
};
ReferencePicture ReadReference(const std::string& name);

// A bitmap as a plug-in returns it (uncompressed, 1, 4, 8, 16, 24 or 32
// bits per pixel), read back as top-down 0xAARRGGBB pixels (alpha 255
// unless the bitmap has 32 bits per pixel).
struct DecodedBitmap {
  int width = 0, height = 0, bitCount = 0;
  uint32_t colorsUsed = 0;
  size_t infoBytes = 0, bitsBytes = 0;  // LocalSize of the two handles
  std::vector<uint32_t> pixels;
};
// Locks both handles, reads them, unlocks them; does not free them.
DecodedBitmap ReadBitmap(HLOCAL info, HLOCAL bits);

// GetPicture (or an entry of its signature) on bytes in memory; on 0 the
// bitmap is read back; both handles are freed, and a failure must leave none.
int DecodeInMemory(GetPictureProc getPicture, const char* bytes, int32_t length, DecodedBitmap& bitmap);

struct PixelDifference {
  int largest = 0;     // the largest difference of one channel of one pixel
  double mean = 0;     // the mean difference over all channels compared
};
// Compares red, green and blue, and alpha where `withAlpha`.
PixelDifference Compare(const std::vector<uint32_t>& pixels, const ReferencePicture& reference, bool withAlpha);

// A copy of `bytes` that ends exactly where an inaccessible page begins, so
// that a read of one byte past them faults.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::string& bytes);
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  const char* data() const { return data_; }
  int32_t size() const { return static_cast<int32_t>(size_); }

 private:
  void* region_ = nullptr;
  char* data_ = nullptr;
  size_t size_ = 0;
};
