// TGA, read here: colour-mapped (8-bit indices into a map that may begin at
// a non-zero index), true-colour (15, 16, 24 and 32 bits) and grey (8 bits,
// or 16 with alpha), plain or run-length, from either origin. Colour-mapped
// and grey pictures are 8-bit bitmaps; true colour goes into 24- or 32-bit
// rows, colours counted.
#include <cstring>

#include "iftavimg/decode/dib_builder.h"

namespace picture {
namespace {

// A 15- or 16-bit pixel (five bits each of red, green and blue, the
// 16th bit unused), 24 or 32 bits (blue, green, red, alpha), to blue,
// green, red and alpha.
void ToBgra(const uint8_t* pixel, int bytes, bool useAlpha, uint8_t* bgra) {
  if (bytes == 2) {
    unsigned value = Le16(pixel);
    auto five = [](unsigned v) { return static_cast<uint8_t>((v & 31) * 255 / 31); };
    bgra[0] = five(value), bgra[1] = five(value >> 5), bgra[2] = five(value >> 10), bgra[3] = 255;
    return;
  }
  bgra[0] = pixel[0], bgra[1] = pixel[1], bgra[2] = pixel[2];
  bgra[3] = bytes == 4 && useAlpha ? pixel[3] : 255;
}

}  // namespace

bool LooksLikeTga(const uint8_t* head, size_t length) {
  if (length < 18) return false;
  uint8_t mapType = head[1], imageType = head[2], depth = head[16], descriptor = head[17];
  if (mapType == 1) {
    if (imageType != 1 && imageType != 9) return false;
    uint8_t entryBits = head[7];
    if (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32) return false;
    if (depth != 8) return false;
  } else if (mapType == 0) {
    if (imageType == 2 || imageType == 10) {
      if (depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
    } else if (imageType == 3 || imageType == 11) {
      if (depth != 8 && depth != 16) return false;
    } else {
      return false;
    }
  } else {
    return false;
  }
  // Bits 6 and 7 of the descriptor (interleaving) are zero in every file
  // written since the format's second version.
  return Le16(head + 12) > 0 && Le16(head + 14) > 0 && (descriptor & 0xC0) == 0;
}

Status DecodeTga(const uint8_t* bytes, size_t length, DibBuilder& dib) {
  if (length < 18) return Status::Broken;
  const uint8_t imageType = bytes[2], depth = bytes[16], descriptor = bytes[17];
  const bool mapped = (imageType & 7) == 1, grey = (imageType & 7) == 3, runLength = imageType >= 9;
  const int64_t width = Le16(bytes + 12), height = Le16(bytes + 14);
  const bool fromTop = descriptor & 0x20, fromRight = descriptor & 0x10;
  const int alphaBits = descriptor & 15;
  size_t at = 18 + size_t{bytes[0]};  // past the picture's identification text

  uint32_t colors[256] = {};
  if (mapped) {
    // Map entries from index `first` on; indices outside the map show black.
    const uint32_t first = Le16(bytes + 3), count = Le16(bytes + 5);
    const int entryBytes = (bytes[7] + 7) / 8;
    if (at > length || static_cast<uint64_t>(count) * entryBytes > length - at) return Status::Broken;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t bgra[4];
      ToBgra(bytes + at + i * entryBytes, entryBytes, true, bgra);
      if (first + i < 256)
        colors[first + i] = uint32_t{Premultiply(bgra[2], bgra[3])} << 16 |
                            uint32_t{Premultiply(bgra[1], bgra[3])} << 8 | Premultiply(bgra[0], bgra[3]);
    }
    at += static_cast<size_t>(count) * entryBytes;
  } else if (bytes[1] == 1) {
    at += static_cast<size_t>(Le16(bytes + 5)) * ((bytes[7] + 7) / 8);  // a map that the pixels do not use
  }
  if (at > length) return Status::Broken;

  const int pixelBytes = (depth + 7) / 8;
  const bool eightBit = mapped || (grey && depth == 8);
  const bool greyAlpha = grey && depth == 16;
  const bool withAlpha = greyAlpha || (depth == 32 && alphaBits > 0);
  TrueColorRows finish;
  finish.countColors = true;
  Status started = dib.Start(width, height, eightBit ? 8 : withAlpha ? 32 : 24, false, false, finish);
  if (started != Status::Ok) return started;
  if (mapped) {
    dib.SetColors(colors, 256);
  } else if (eightBit) {
    dib.SetGreyLevels(256);
  }

  // Pixels in file order; packets of run-length data may run across rows.
  const uint8_t* data = bytes + at;
  const size_t size = length - at;
  size_t read = 0;
  uint32_t repeat = 0, literal = 0;
  const uint8_t* pixel = nullptr;
  const int outBytes = eightBit ? 1 : withAlpha ? 4 : 3;
  for (int64_t row = 0; row < height; ++row) {
    int64_t y = fromTop ? row : height - 1 - row;
    uint8_t* line = dib.Row(y);
    for (int64_t column = 0; column < width; ++column) {
      if (!runLength) {
        if (static_cast<size_t>(pixelBytes) > size - read) return Status::Broken;
        pixel = data + read;
        read += pixelBytes;
      } else if (repeat > 0) {
        --repeat;
      } else {
        if (literal == 0) {
          if (read >= size) return Status::Broken;
          uint8_t packet = data[read++];
          if (packet & 0x80) {
            repeat = packet & 0x7F;
          } else {
            literal = (packet & 0x7F) + 1u;
          }
          if (static_cast<size_t>(pixelBytes) > size - read) return Status::Broken;
          pixel = data + read;
          read += pixelBytes;
          if (literal > 0) --literal;
        } else {
          if (static_cast<size_t>(pixelBytes) > size - read) return Status::Broken;
          pixel = data + read;
          read += pixelBytes;
          --literal;
        }
      }
      int64_t x = fromRight ? width - 1 - column : column;
      uint8_t* to = line + x * outBytes;
      if (eightBit) {
        *to = pixel[0];
      } else if (greyAlpha) {
        to[0] = to[1] = to[2] = pixel[0];
        to[3] = pixel[1];
      } else {
        uint8_t bgra[4];
        ToBgra(pixel, pixelBytes, withAlpha, bgra);
        std::memcpy(to, bgra, static_cast<size_t>(outBytes));
      }
    }
    if (!eightBit) dib.FinishRow(y);
  }
  return dib.Complete();
}

}  // namespace picture
