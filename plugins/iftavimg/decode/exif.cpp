/*
 * Walks the first TIFF directory entry by entry through two readers that follow the block's byte
 * order and check no bounds, so each offset is tested before it is read.
 */
#include "iftavimg/decode/exif.h"

#include <cstring>

namespace picture {

int ExifOrientation(const uint8_t* segment, size_t length) {
  // 14 is the 6-byte identifier plus the 8-byte TIFF header, which covers the reads up to u32(4).
  if (length < 14 || std::memcmp(segment, "Exif\0\0", 6) != 0) return 0;
  const uint8_t* tiff = segment + 6;
  const size_t size = length - 6;
  bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 0;
  auto u16 = [tiff, little](size_t at) -> uint32_t {
    return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
  };
  auto u32 = [&u16, little](size_t at) -> uint32_t {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  if (u16(2) != 42) return 0;
  uint32_t directory = u32(4);
  if (directory > size || size - directory < 2) return 0;
  uint32_t entries = u16(directory);
  for (uint32_t i = 0; i < entries; ++i) {
    size_t entry = directory + 2 + size_t{12} * i;
    if (entry + 12 > size) return 0;
    // Tag 0x0112, type SHORT, one value, held in the entry itself.
    if (u16(entry) != 0x0112) continue;
    if (u16(entry + 2) != 3 || u32(entry + 4) != 1) return 0;
    // A SHORT fills the field's first two bytes: big-endian 00 06 00 00 gives 6 here, but 393216
    // through u32.
    uint32_t orientation = u16(entry + 8);
    return orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 0;
  }
  return 0;
}

}  // namespace picture
