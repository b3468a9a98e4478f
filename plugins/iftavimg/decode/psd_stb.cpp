// PSD: the composite image through stb_image, which reads RGB composites
// of 8 and 16 bits, plain or run-length. Grey, CMYK and other colour modes,
// and 16-bit run-length data (which stb_image reads as 8-bit), are refused
// as formats not read. stb_image reads zero bytes past the end of its
// input, so the composite's data is first checked to be all there.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
// A thread-local failure reason would bring in emulated TLS, which keeps a
// TLS slot of every load of the plug-in.
#define STBI_NO_THREAD_LOCALS
#define STBI_ONLY_PSD
#include <stb_image.h>

#include <climits>
#include <cstring>

#include "iftavimg/decode/dib_builder.h"

namespace picture {
namespace {

constexpr uint64_t LargestSide = uint64_t{1} << 24;

// The composite image follows the header and three length-prefixed
// sections; the decoder reads its first four channels.
bool PsdIsComplete(const uint8_t* bytes, size_t length) {
  if (length < 26) return false;
  uint64_t channels = Be16(bytes + 12), height = Be32(bytes + 14), width = Be32(bytes + 18);
  uint64_t depth = Be16(bytes + 22);
  if (width > LargestSide || height > LargestSide) return true;  // the decoder refuses these itself
  uint64_t at = 26;
  for (int section = 0; section < 3; ++section) {
    if (at + 4 > length) return false;
    at += 4 + static_cast<uint64_t>(Be32(bytes + at));
  }
  if (at + 2 > length) return false;
  uint16_t compression = Be16(bytes + at);
  at += 2;
  uint64_t read = channels < 4 ? channels : 4;
  if (compression == 0) return at + read * width * height * ((depth + 7) / 8) <= length;
  if (compression != 1) return true;  // the decoder rejects other forms itself
  // Run-length rows: a table of 16-bit byte counts, one per row per channel.
  uint64_t table = at;
  at += 2 * channels * height;
  if (at > length) return false;
  for (uint64_t row = 0; row < read * height; ++row) at += Be16(bytes + table + 2 * row);
  return at <= length;
}

struct StbPixels {
  stbi_uc* pixels;
  ~StbPixels() { stbi_image_free(pixels); }
};

}  // namespace

Status DecodePsd(const uint8_t* bytes, size_t length, DibBuilder& dib) {
  if (length < 26) return Status::Broken;
  const uint16_t depth = Be16(bytes + 22), mode = Be16(bytes + 24);
  if (mode != 3 || (depth != 8 && depth != 16)) return Status::UnknownFormat;
  if (!PsdIsComplete(bytes, length)) return Status::Broken;
  // The compression word after the three sections.
  uint64_t at = 26;
  for (int section = 0; section < 3 && at + 4 <= length; ++section) at += 4 + uint64_t{Be32(bytes + at)};
  if (at + 2 > length) return Status::Broken;
  if (depth == 16 && Be16(bytes + at) == 1) return Status::UnknownFormat;
  if (length > INT_MAX) return Status::NoMemory;

  int width = 0, height = 0, channels = 0;
  StbPixels decoded{stbi_load_from_memory(bytes, static_cast<int>(length), &width, &height, &channels, 4)};
  if (decoded.pixels == nullptr) {
    const char* reason = stbi_failure_reason();
    return reason != nullptr && std::strcmp(reason, "outofmem") == 0 ? Status::NoMemory : Status::Broken;
  }
  TrueColorRows finish;
  finish.countColors = true;
  Status started = dib.Start(width, height, 32, false, false, finish);
  if (started != Status::Ok) return started;
  for (int y = 0; y < height; ++y) {
    const stbi_uc* from = decoded.pixels + static_cast<size_t>(y) * width * 4;
    uint8_t* to = dib.Row(y);
    for (int x = 0; x < width; ++x, from += 4, to += 4) {
      to[0] = from[2], to[1] = from[1], to[2] = from[0], to[3] = from[3];
    }
    dib.FinishRow(y);
  }
  return dib.Complete();
}

}  // namespace picture
