// The pictures that the fake image plug-in's GetPicture makes from a test
// file's first line (fake_format.h), and what a test expects to see of
// them on a screen. The fake and the tests share this header; no platform
// call.
//
// Picture keys:
//   width=, height=   size in pixels (default 2 x 2)
//   bits=             bits per pixel: 24 (default), 32, or 1, 4, 8 with a colour table
//   colors=           biClrUsed (default 0: as many as the bit count allows)
//   topdown=1         rows stored top row first, with a negative height
//   compression=      biCompression (default 0); 3 puts three bit masks after the header
//   headersize=       biSize (default 40)
//   infosize=, bitssize=  byte counts of the two blocks when not what the picture needs
//                     (bytes past the picture are zero; a shorter block is cut)
//   empty=info|bits   GetPicture leaves that handle empty
//   result=           GetPicture's answer (default 0); from 2 on no handle is set,
//                     unless failhandles=1
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "fake_plugins/fake_format.h"

namespace fake_picture {

constexpr uint32_t HeaderBytes = 40;
// A picture whose rows would take more than this gets a small bits block
// instead, so that the fake never tries to allocate an absurd one.
constexpr uint64_t LargestBitsBlock = uint64_t(1) << 26;

struct Shape {
  int32_t width = 2;
  int32_t height = 2;  // rows, always positive here; topDown gives the header's sign
  uint16_t bits = 24;
  uint32_t colors = 0;
  bool topDown = false;
  uint32_t compression = 0;
  uint32_t headerSize = HeaderBytes;
  int64_t infoSize = -1;  // -1: as the picture needs
  int64_t bitsSize = -1;
  std::string empty;
  long result = 0;
  bool failHandles = false;
};

inline Shape ReadShape(const char* bytes, size_t length) {
  Shape shape;
  shape.width = static_cast<int32_t>(fake::Number(bytes, length, "width", 2));
  shape.height = static_cast<int32_t>(fake::Number(bytes, length, "height", 2));
  shape.bits = static_cast<uint16_t>(fake::Number(bytes, length, "bits", 24));
  shape.colors = static_cast<uint32_t>(std::strtoul(fake::Value(bytes, length, "colors", "0").c_str(), nullptr, 0));
  shape.topDown = fake::Number(bytes, length, "topdown", 0) != 0;
  shape.compression = static_cast<uint32_t>(fake::Number(bytes, length, "compression", 0));
  shape.headerSize = static_cast<uint32_t>(fake::Number(bytes, length, "headersize", HeaderBytes));
  shape.infoSize = std::strtoll(fake::Value(bytes, length, "infosize", "-1").c_str(), nullptr, 0);
  shape.bitsSize = std::strtoll(fake::Value(bytes, length, "bitssize", "-1").c_str(), nullptr, 0);
  shape.empty = fake::Value(bytes, length, "empty");
  shape.result = fake::Number(bytes, length, "result", 0);
  shape.failHandles = fake::Number(bytes, length, "failhandles", 0) != 0;
  return shape;
}
// The shape that a whole test file (FakeFile) describes.
inline Shape ShapeOf(const std::string& file) { return ReadShape(file.data(), file.size()); }

inline bool Indexed(const Shape& shape) { return shape.bits <= 8; }

// Entries of the colour table written after the header (and masks).
inline uint32_t TableEntries(const Shape& shape) {
  if (shape.colors != 0) return shape.colors;
  return Indexed(shape) ? uint32_t(1) << shape.bits : 0;
}

// Colour-table entry i as 0xRRGGBB: all 256 differ, and none is a grey.
inline uint32_t TableColor(uint32_t i) {
  uint32_t red = i & 0xFF, green = 255 - (i & 0xFF), blue = (i * 37 + 11) & 0xFF;
  return (red << 16) | (green << 8) | blue;
}

// Indices that the pixels of an indexed picture use: every entry of the
// table that the bit count can reach.
inline uint32_t UsedIndices(const Shape& shape) {
  uint32_t reachable = uint32_t(1) << shape.bits;
  uint32_t entries = TableEntries(shape);
  uint32_t used = entries != 0 && entries < reachable ? entries : reachable;
  return used;
}

// Pixel (x, y), counted from the picture's top-left corner: an index for
// indexed pictures, else 0xRRGGBB (red x * 10, green y * 10, blue 200).
inline uint32_t PixelValue(const Shape& shape, int32_t x, int32_t y) {
  if (Indexed(shape)) return static_cast<uint32_t>(x * 7 + y * 3) % UsedIndices(shape);
  return (uint32_t(x * 10 & 0xFF) << 16) | (uint32_t(y * 10 & 0xFF) << 8) | 200;
}

// What the screen shows at picture pixel (x, y), as 0xRRGGBB.
inline uint32_t PixelRgb(const Shape& shape, int32_t x, int32_t y) {
  uint32_t value = PixelValue(shape, x, y);
  return Indexed(shape) ? TableColor(value) : value;
}

// Writes a little-endian word where it fits in the block.
inline void PutWord(std::string& bytes, uint64_t at, uint32_t value) {
  for (uint64_t i = 0; i < 4 && at + i < bytes.size(); ++i)
    bytes[static_cast<size_t>(at + i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The picture-information block: the header, bit masks for compression 3,
// then the colour table (blue, green, red, 0). Its size is infoSize when
// that is given; the table written stops at the block's end.
inline std::string InfoBlock(const Shape& shape) {
  bool masks = shape.compression == 3;
  uint64_t entries = TableEntries(shape);
  if (shape.infoSize < 0 && entries > 4096) entries = 4096;
  uint64_t natural = HeaderBytes + (masks ? 12 : 0) + entries * 4;
  std::string info(static_cast<size_t>(shape.infoSize >= 0 ? uint64_t(shape.infoSize) : natural), '\0');
  PutWord(info, 0, shape.headerSize);
  PutWord(info, 4, static_cast<uint32_t>(shape.width));
  PutWord(info, 8, static_cast<uint32_t>(shape.topDown ? -shape.height : shape.height));
  PutWord(info, 12, 1u | (uint32_t(shape.bits) << 16));  // biPlanes, biBitCount
  PutWord(info, 16, shape.compression);
  PutWord(info, 32, shape.colors);
  uint64_t at = HeaderBytes;
  if (masks) {
    PutWord(info, at, 0xFF0000);
    PutWord(info, at + 4, 0x00FF00);
    PutWord(info, at + 8, 0x0000FF);
    at += 12;
  }
  for (uint64_t i = 0; i < entries && at < info.size(); ++i, at += 4)
    PutWord(info, at, TableColor(static_cast<uint32_t>(i)));
  return info;
}

inline uint64_t Stride(const Shape& shape) {
  uint64_t width = shape.width > 0 ? uint64_t(shape.width) : 0;
  return (width * shape.bits + 31) / 32 * 4;
}

// The pixel rows, bottom row first unless topDown; rows padded to 32 bits.
// Its size is bitsSize when that is given; pixels stop at the block's end.
inline std::string BitsBlock(const Shape& shape) {
  uint64_t rows = shape.height > 0 ? uint64_t(shape.height) : 0;
  uint64_t stride = Stride(shape);
  uint64_t needed = stride * rows;
  int64_t size = shape.bitsSize;
  if (size < 0) size = needed <= LargestBitsBlock ? static_cast<int64_t>(needed) : 64;
  std::string bits(static_cast<size_t>(size), '\0');
  uint64_t pixelBytes = Indexed(shape) ? 1 : (shape.bits + 7) / 8;
  for (uint64_t stored = 0; stride != 0 && stored < rows && stored * stride < bits.size(); ++stored) {
    uint64_t y = shape.topDown ? stored : rows - 1 - stored;
    for (int32_t x = 0; x < shape.width; ++x) {
      uint64_t bit = uint64_t(x) * shape.bits;
      uint64_t at = stored * stride + bit / 8;
      if (at + pixelBytes > bits.size()) break;
      uint32_t value = PixelValue(shape, x, static_cast<int32_t>(y));
      if (Indexed(shape)) {
        unsigned shift = 8 - shape.bits - static_cast<unsigned>(bit % 8);
        bits[at] = static_cast<char>(static_cast<uint8_t>(bits[at]) | ((value << shift) & 0xFF));
      } else {
        for (uint64_t i = 0; i < pixelBytes && i < 3; ++i)
          bits[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
      }
    }
  }
  return bits;
}

}  // namespace fake_picture
