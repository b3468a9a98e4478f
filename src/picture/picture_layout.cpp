#include "picture/picture_layout.h"

namespace {

constexpr uint32_t CompressionNone = 0;            // BI_RGB
constexpr uint32_t CompressionBitFields = 3;       // BI_BITFIELDS: three 32-bit masks after the header
constexpr uint32_t CompressionAlphaBitFields = 6;  // BI_ALPHABITFIELDS: four masks
constexpr uint32_t MaxColorEntries = 256;

uint32_t Word32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

uint64_t Magnitude(int32_t value) {
  return value < 0 ? uint64_t(0) - uint64_t(int64_t(value)) : uint64_t(value);
}

uint64_t MaskBytes(uint32_t compression) {
  if (compression == CompressionBitFields) return 12;
  if (compression == CompressionAlphaBitFields) return 16;
  return 0;
}

}  // namespace

PictureHeader ReadPictureHeader(const uint8_t* info) {
  PictureHeader header;
  header.headerSize = Word32(info + 0);
  header.width = static_cast<int32_t>(Word32(info + 4));
  header.height = static_cast<int32_t>(Word32(info + 8));
  header.bitCount = static_cast<uint16_t>(info[14] | (info[15] << 8));
  header.compression = Word32(info + 16);
  header.imageSize = Word32(info + 20);
  header.colorsUsed = Word32(info + 32);
  return header;
}

uint32_t PictureColorCount(const PictureHeader& header) {
  if (header.colorsUsed != 0) return header.colorsUsed < MaxColorEntries ? header.colorsUsed : MaxColorEntries;
  return header.bitCount <= 8 ? uint32_t(1) << header.bitCount : 0;
}

bool PictureBlocksHold(const uint8_t* info, size_t infoSize, size_t bitsSize) {
  if (info == nullptr || infoSize < PictureHeaderBytes) return false;
  PictureHeader header = ReadPictureHeader(info);
  // A smaller size field makes the drawing read another header layout.
  if (header.headerSize < PictureHeaderBytes) return false;

  // The drawing takes the colour table after the header (by its size field)
  // and the masks; the copy takes it at byte 40, which is no further on. A
  // picture of more than 8 bits per pixel may still carry colorsUsed entries.
  uint64_t colorBytes = uint64_t(PictureColorCount(header)) * 4;
  if (uint64_t(header.headerSize) + MaskBytes(header.compression) + colorBytes > infoSize) return false;

  bool uncompressed = header.compression == CompressionNone || header.compression == CompressionBitFields ||
                      header.compression == CompressionAlphaBitFields;
  if (!uncompressed) return header.imageSize <= bitsSize;
  // Rows are padded to 32 bits. width x bitCount stays below 2^48, but
  // stride x height could pass 2^64: compared by division instead.
  uint64_t stride = (Magnitude(header.width) * header.bitCount + 31) / 32 * 4;
  uint64_t rows = Magnitude(header.height);
  return stride == 0 || rows <= bitsSize / stride;
}
