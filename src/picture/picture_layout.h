// The two blocks of a decoded picture as bytes: the picture information (a
// 40-byte BITMAPINFOHEADER, little-endian, with the colour table taken at
// byte 40) and the pixel rows. No platform call, so that it also builds
// natively for the sanitizers and the fuzzer.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t PictureHeaderBytes = 40;
constexpr size_t PictureColorTableOffset = 40;

// Header fields by byte offset.
struct PictureHeader {
  uint32_t headerSize;   // 0: biSize, the header's own idea of its size
  int32_t width;         // 4: biWidth
  int32_t height;        // 8: biHeight; negative: rows stored top-down
  uint16_t bitCount;     // 14: biBitCount
  uint32_t compression;  // 16: biCompression
  uint32_t imageSize;    // 20: biSizeImage, bytes of compressed bits
  uint32_t colorsUsed;   // 32: biClrUsed; 0: as many as the bit count allows
};

// Reads the header from the first 40 bytes of info.
PictureHeader ReadPictureHeader(const uint8_t* info);

// Entries of the picture's colour table: colorsUsed when not 0, else 2 to
// the power bitCount up to 8 bits per pixel and none above; at most 256.
uint32_t PictureColorCount(const PictureHeader& header);

// True when the blocks hold everything that the colour-table copy and the
// drawing read: the header (of at least 40 bytes by its size field, as the
// drawing reads it by that size), the bit masks of a BI_BITFIELDS picture,
// the colour table, and for uncompressed pictures every row that width,
// height and bit count describe (for compressed ones imageSize bytes).
// No size computation wraps, however large the header's numbers.
bool PictureBlocksHold(const uint8_t* info, size_t infoSize, size_t bitsSize);
