// BMP: the file's own bitmap handed back. Uncompressed rows of 1, 4, 8,
// 16, 24 and 32 bits are copied as they stand, at their own depth
// (top-down ones stay top-down; plain 32-bit pixels are made opaque);
// OS/2 headers and their three-byte colour entries become the Windows
// form; run-length rows (RLE8, RLE4) are expanded; rows with bit fields
// become 24-bit, or 32-bit with premultiplied alpha when an alpha mask
// makes some pixel transparent.
#include <cstring>

#include "iftavimg/decode/dib_builder.h"

namespace picture {
namespace {

constexpr uint32_t Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3, AlphaBitFields = 6;

// Windows header sizes; OS/2 2.x headers are 16 to 64 bytes of the same
// fields, and OS/2 1.x headers 12 bytes of 16-bit ones.
bool IsWindowsHeader(uint32_t size) { return size == 40 || size == 52 || size == 56 || size == 108 || size == 124; }
bool IsOs2Header(uint32_t size) { return size == 12 || (size >= 16 && size <= 64 && !IsWindowsHeader(size)); }

struct BmpHeader {
  uint32_t headerSize = 0;
  int64_t width = 0, height = 0;  // height negative: rows top-down
  uint32_t bitCount = 0, compression = 0, colorsUsed = 0;
  uint32_t masks[4] = {};  // red, green, blue, alpha
  size_t colorTable = 0;   // where the colour table begins
  size_t entryBytes = 4;   // 3 in OS/2 1.x files
};

// One channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0, shift = 0, largest = 0;
  explicit Channel(uint32_t m) : mask(m) {
    if (mask == 0) return;
    while (!(mask >> shift & 1)) ++shift;
    largest = mask >> shift;
  }
  uint8_t Scale(uint32_t pixel, uint8_t absent) const {
    if (largest == 0) return absent;
    uint64_t value = (pixel & mask) >> shift;
    return static_cast<uint8_t>((value * 255 + largest / 2) / largest);
  }
};

bool ReadHeader(const uint8_t* bytes, size_t length, BmpHeader& header) {
  if (length < 18) return false;
  header.headerSize = Le32(bytes + 14);
  if (header.headerSize > length - 14) return false;
  const uint8_t* info = bytes + 14;
  if (header.headerSize == 12) {
    header.width = Le16(info + 4);
    header.height = Le16(info + 6);
    header.bitCount = Le16(info + 10);
    header.entryBytes = 3;
  } else {
    // Fields past the end of a short OS/2 2.x header are zero.
    uint8_t full[64] = {};
    std::memcpy(full, info, header.headerSize < sizeof full ? header.headerSize : sizeof full);
    header.width = static_cast<int32_t>(Le32(full + 4));
    header.height = static_cast<int32_t>(Le32(full + 8));
    header.bitCount = Le16(full + 14);
    header.compression = Le32(full + 16);
    header.colorsUsed = Le32(full + 32);
    if (IsWindowsHeader(header.headerSize) && header.headerSize >= 52)
      for (int i = 0; i < (header.headerSize >= 56 ? 4 : 3); ++i) header.masks[i] = Le32(full + 40 + 4 * i);
  }
  header.colorTable = 14 + header.headerSize;
  // A 40-byte header is followed by its masks.
  if (header.headerSize == 40 && (header.compression == BitFields || header.compression == AlphaBitFields)) {
    int count = header.compression == AlphaBitFields ? 4 : 3;
    if (length - header.colorTable < 4u * count) return false;
    for (int i = 0; i < count; ++i) header.masks[i] = Le32(bytes + header.colorTable + 4 * i);
    header.colorTable += 4u * count;
  }
  return true;
}

// Run-length rows into an 8-bit or 4-bit bitmap, bottom row first. Pixels
// that the codes skip stay index 0; codes past a row's end or the last row
// are dropped. Broken when the data ends before the end-of-picture code.
Status ExpandRunLength(const uint8_t* data, size_t size, bool fourBit, DibBuilder& dib) {
  const int64_t width = dib.width(), height = dib.height();
  int64_t x = 0, row = 0;  // row: from the bottom
  auto put = [&](uint8_t index) {
    if (x < width && row < height) {
      uint8_t* line = dib.Row(height - 1 - row);
      if (!fourBit) {
        line[x] = index;
      } else {
        uint8_t& byte = line[x / 2];
        byte =
            x % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | index << 4) : static_cast<uint8_t>((byte & 0xF0) | index);
      }
    }
    ++x;
  };
  size_t at = 0;
  while (at + 2 <= size) {
    uint8_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      for (int i = 0; i < count; ++i) put(fourBit ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of picture
      return Status::Ok;
    } else if (value == 2) {  // move right and up
      if (at + 2 > size) return Status::Broken;
      x += data[at];
      row += data[at + 1];
      at += 2;
    } else {  // `value` literal pixels, their bytes padded to 16 bits
      size_t bytes = fourBit ? (value + 1u) / 2 : value;
      if (bytes > size - at) return Status::Broken;
      for (int i = 0; i < value; ++i)
        put(fourBit ? (i % 2 == 0 ? data[at + i / 2] >> 4 : data[at + i / 2] & 15) : data[at + i]);
      at += bytes + (bytes & 1);
    }
  }
  return Status::Broken;
}

}  // namespace

bool LooksLikeBmp(const uint8_t* head, size_t length) {
  if (length < 30 || head[0] != 'B' || head[1] != 'M') return false;
  uint32_t headerSize = Le32(head + 14);
  return IsWindowsHeader(headerSize) || IsOs2Header(headerSize);
}

Status DecodeBmp(const uint8_t* bytes, size_t length, DibBuilder& dib) {
  BmpHeader header;
  if (!ReadHeader(bytes, length, header)) return Status::Broken;
  const bool os2 = IsOs2Header(header.headerSize);
  const uint32_t bits = header.bitCount;
  const uint32_t compression = header.compression;
  bool known;
  switch (compression) {
    case Rgb: known = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; break;
    case Rle8: known = bits == 8; break;
    case Rle4: known = bits == 4; break;
    case BitFields: known = !os2 && (bits == 16 || bits == 32); break;  // OS/2: Huffman-coded
    case AlphaBitFields: known = !os2 && (bits == 16 || bits == 32); break;
    default: known = false; break;  // embedded JPEG or PNG, OS/2's RLE24
  }
  if (!known) return Status::UnknownFormat;
  const bool topDown = header.height < 0;
  const bool runLength = compression == Rle8 || compression == Rle4;
  if (topDown && runLength) return Status::Broken;
  const int64_t height = topDown ? -header.height : header.height;

  // The colour table: as many entries as the header says, or as the depth
  // allows; an OS/2 1.x table runs up to the bits.
  uint32_t colors[256] = {};
  uint32_t colorCount = 0;
  size_t tableEnd = header.colorTable;
  const size_t dataOffset = Le32(bytes + 10);
  if (bits <= 8) {
    colorCount = header.colorsUsed != 0 && header.colorsUsed < (1u << bits) ? header.colorsUsed : 1u << bits;
    if (header.entryBytes == 3 && dataOffset > header.colorTable && dataOffset < tableEnd + 3 * colorCount)
      colorCount = static_cast<uint32_t>((dataOffset - header.colorTable) / 3);
    if (length - header.colorTable < header.entryBytes * colorCount) return Status::Broken;
    for (uint32_t i = 0; i < colorCount; ++i) {
      const uint8_t* entry = bytes + header.colorTable + header.entryBytes * i;
      colors[i] = uint32_t{entry[2]} << 16 | uint32_t{entry[1]} << 8 | entry[0];
    }
    tableEnd += header.entryBytes * colorCount;
  }
  // The rows begin where the file header says, unless that points into the
  // headers or past the file.
  size_t offset = dataOffset >= tableEnd && dataOffset < length ? dataOffset : tableEnd;
  if (offset > length) return Status::Broken;
  const uint8_t* data = bytes + offset;
  const size_t size = length - offset;

  if (runLength) {
    Status started = dib.Start(header.width, height, static_cast<int>(bits), false, true);
    if (started != Status::Ok) return started;
    dib.SetColors(colors, colorCount);
    Status expanded = ExpandRunLength(data, size, compression == Rle4, dib);
    return expanded == Status::Ok ? dib.Complete() : expanded;
  }

  const uint64_t stride = DibStride(static_cast<uint64_t>(header.width > 0 ? header.width : 0), static_cast<int>(bits));
  if (header.width > 0 && height > 0 && stride > size / static_cast<uint64_t>(height)) return Status::Broken;
  if (compression == Rgb) {
    TrueColorRows asTheyStand;
    asTheyStand.keepDepth = true;
    Status started = dib.Start(header.width, height, static_cast<int>(bits), topDown, false, asTheyStand);
    if (started != Status::Ok) return started;
    if (bits <= 8) dib.SetColors(colors, colorCount);
    std::memcpy(dib.Row(topDown ? 0 : height - 1), data, dib.stride() * static_cast<size_t>(height));
    // The fourth byte of a plain 32-bit pixel is unused (writers leave it
    // 0): the pixels are opaque, and say so in the alpha byte that a
    // 32-bit bitmap of ours carries.
    if (bits == 32)
      for (int64_t y = 0; y < height; ++y) {
        uint8_t* row = dib.Row(y);
        for (int64_t x = 0; x < header.width; ++x) row[4 * x + 3] = 255;
      }
    return dib.Complete();
  }

  // Bit fields: each pixel through its masks.
  const Channel red(header.masks[0]), green(header.masks[1]), blue(header.masks[2]), alpha(header.masks[3]);
  Status started = dib.Start(header.width, height, alpha.largest ? 32 : 24, topDown);
  if (started != Status::Ok) return started;
  const size_t pixelBytes = bits / 8;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* from = data + static_cast<size_t>(topDown ? y : height - 1 - y) * stride;
    uint8_t* to = dib.Row(y);
    for (int64_t x = 0; x < header.width; ++x, from += pixelBytes) {
      uint32_t pixel = pixelBytes == 2 ? Le16(from) : Le32(from);
      *to++ = blue.Scale(pixel, 0);
      *to++ = green.Scale(pixel, 0);
      *to++ = red.Scale(pixel, 0);
      if (alpha.largest) *to++ = alpha.Scale(pixel, 255);
    }
    if (alpha.largest) dib.FinishRow(y);
  }
  return dib.Complete();
}

}  // namespace picture
