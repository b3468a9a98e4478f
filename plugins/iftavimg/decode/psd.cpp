// PSD, read here: the composite image that follows the layers, in the
// bitmap, grey, indexed, RGB, CMYK and Lab modes, 8 or 16 bits a sample (1
// for bitmap), raw or run-length (PackBits rows). CMYK and Lab become RGB.
// Where the file marks the composite as transparent (a negative layer
// count), its first channel past the colours is alpha, and the colours
// were blended over white: that white is taken out again. Bitmap, grey
// and indexed pictures are 8-bit bitmaps; the others go into 24- or 32-bit
// rows, colours counted. Duotone, multichannel, 32-bit samples and
// zip-compressed data are not read.
//
// The rows are unpacked one picture row at a time, every channel's row
// into a small buffer, so a decode needs the file, the bitmap and a few
// rows of samples.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "iftavimg/decode/dib_builder.h"

namespace picture {
namespace {

enum Mode : uint16_t { Bitmap = 0, Grey = 1, Indexed = 2, Rgb = 3, Cmyk = 4, Lab = 9 };

// The format's own limit for a PSD file (a PSB, version 2, is not read).
constexpr uint32_t LargestSide = 30000;

// A length-prefixed section: its contents, or false when it runs past the end.
bool TakeSection(const uint8_t* bytes, size_t length, size_t& at, const uint8_t*& contents, uint32_t& size) {
  if (length - at < 4) return false;
  size = Be32(bytes + at);
  at += 4;
  if (size > length - at) return false;
  contents = bytes + at;
  at += size;
  return true;
}

// One row of one channel, unpacked from its `packedSize` bytes into exactly
// `rowBytes`: false when the run lengths give more or fewer bytes than that.
bool UnpackRow(const uint8_t* packed, size_t packedSize, uint8_t* row, size_t rowBytes) {
  size_t in = 0, out = 0;
  while (in < packedSize) {
    int code = static_cast<int8_t>(packed[in++]);
    if (code >= 0) {
      size_t count = static_cast<size_t>(code) + 1;
      if (count > packedSize - in || count > rowBytes - out) return false;
      std::memcpy(row + out, packed + in, count);
      in += count;
      out += count;
    } else if (code != -128) {  // -128 is a no-op
      size_t count = static_cast<size_t>(1 - code);
      if (in == packedSize || count > rowBytes - out) return false;
      std::memset(row + out, packed[in++], count);
      out += count;
    }
  }
  return out == rowBytes;
}

uint8_t EightBits(unsigned sample16) { return static_cast<uint8_t>((sample16 + 128) / 257); }

// sRGB's transfer curve, from linear light to an 8-bit level.
uint8_t SrgbLevel(double linear) {
  double level = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  if (level <= 0) return 0;
  if (level >= 1) return 255;
  return static_cast<uint8_t>(level * 255 + 0.5);
}

// CIE L*a*b* (white point D65) to sRGB, blue first.
void LabToBgr(double lightness, double a, double b, uint8_t* bgr) {
  const double epsilon = 216.0 / 24389, kappa = 24389.0 / 27;
  double fy = (lightness + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  auto inverse = [&](double f) { return f * f * f > epsilon ? f * f * f : (116 * f - 16) / kappa; };
  double x = 0.950456 * inverse(fx);
  double y = lightness > kappa * epsilon ? fy * fy * fy : lightness / kappa;
  double z = 1.088754 * inverse(fz);
  bgr[2] = SrgbLevel(3.2404542 * x - 1.5371385 * y - 0.4985314 * z);
  bgr[1] = SrgbLevel(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z);
  bgr[0] = SrgbLevel(0.0556434 * x - 0.2040259 * y + 1.0572252 * z);
}

// Where each channel's rows are: raw rows lie at fixed steps; run-length
// rows follow one another, each as long as its entry in the count table.
class ChannelRows {
 public:
  // Checks that every row of every channel is inside the file; `at` is past
  // the compression word.
  Status Open(const uint8_t* bytes, size_t length, size_t at, bool runLength, uint32_t channels, uint32_t height,
              size_t rowBytes) {
    bytes_ = bytes;
    runLength_ = runLength;
    height_ = height;
    rowBytes_ = rowBytes;
    const uint64_t rows = uint64_t{channels} * height;
    if (!runLength) {
      if (rows * rowBytes > length - at) return Status::Broken;
      data_ = at;
      return Status::Ok;
    }
    if (rows * 2 > length - at) return Status::Broken;
    counts_ = bytes + at;
    data_ = at + static_cast<size_t>(rows * 2);
    uint64_t total = 0;
    for (uint64_t row = 0; row < rows; ++row) total += Be16(counts_ + 2 * row);
    if (total > length - data_) return Status::Broken;
    return Status::Ok;
  }

  // Sets the cursors of the first `count` channels (at most 5) at their
  // first rows.
  void Begin(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t firstRow = uint64_t{i} * height_;
      cursor_[i] = data_;
      if (!runLength_) {
        cursor_[i] += static_cast<size_t>(firstRow * rowBytes_);
        continue;
      }
      for (uint64_t row = 0; row < firstRow; ++row) cursor_[i] += Be16(counts_ + 2 * row);
      row_[i] = static_cast<size_t>(firstRow);
    }
  }

  // The next row of channel `i`, unpacked into `out`.
  bool Next(uint32_t i, uint8_t* out) {
    if (!runLength_) {
      std::memcpy(out, bytes_ + cursor_[i], rowBytes_);
      cursor_[i] += rowBytes_;
      return true;
    }
    size_t packedSize = Be16(counts_ + 2 * row_[i]++);
    const uint8_t* packed = bytes_ + cursor_[i];
    cursor_[i] += packedSize;
    return UnpackRow(packed, packedSize, out, rowBytes_);
  }

 private:
  const uint8_t* bytes_ = nullptr;
  const uint8_t* counts_ = nullptr;
  bool runLength_ = false;
  uint32_t height_ = 0;
  size_t rowBytes_ = 0, data_ = 0;
  size_t cursor_[5] = {};
  size_t row_[5] = {};
};

}  // namespace

Status DecodePsd(const uint8_t* bytes, size_t length, DibBuilder& dib) {
  if (length < 26) return Status::Broken;
  const uint32_t channels = Be16(bytes + 12), height = Be32(bytes + 14), width = Be32(bytes + 18);
  const uint16_t depth = Be16(bytes + 22), mode = Be16(bytes + 24);
  uint32_t colorChannels;
  switch (mode) {
    case Bitmap:
      if (depth != 1) return Status::Broken;
      colorChannels = 1;
      break;
    case Grey:
    case Indexed: colorChannels = 1; break;
    case Rgb:
    case Lab: colorChannels = 3; break;
    case Cmyk: colorChannels = 4; break;
    default: return Status::UnknownFormat;  // duotone, multichannel
  }
  if (mode != Bitmap && depth != 8 && depth != 16) return depth == 32 ? Status::UnknownFormat : Status::Broken;
  if (mode == Indexed && depth != 8) return Status::Broken;
  if (channels < colorChannels || channels > 56 || width == 0 || height == 0 || width > LargestSide ||
      height > LargestSide)
    return Status::Broken;

  // Colour mode data (an indexed file's table), image resources, layers.
  size_t at = 26;
  const uint8_t* table = nullptr;
  const uint8_t* layers = nullptr;
  const uint8_t* resources = nullptr;
  uint32_t tableSize = 0, resourcesSize = 0, layersSize = 0;
  if (!TakeSection(bytes, length, at, table, tableSize) || !TakeSection(bytes, length, at, resources, resourcesSize) ||
      !TakeSection(bytes, length, at, layers, layersSize))
    return Status::Broken;
  if (mode == Indexed && tableSize < 768) return Status::Broken;
  // The layer information starts with its own length and the layer count.
  const bool transparent = mode != Bitmap && mode != Indexed && channels > colorChannels && layersSize >= 6 &&
                           Be32(layers) >= 2 && static_cast<int16_t>(Be16(layers + 4)) < 0;
  if (length - at < 2) return Status::Broken;
  const uint16_t compression = Be16(bytes + at);
  at += 2;
  if (compression >= 2 && compression <= 3) return Status::UnknownFormat;  // zip
  if (compression > 3) return Status::Broken;

  const size_t sampleBytes = depth / 8;
  const size_t rowBytes = depth == 1 ? (size_t{width} + 7) / 8 : size_t{width} * sampleBytes;
  ChannelRows source;
  Status opened = source.Open(bytes, length, at, compression == 1, channels, height, rowBytes);
  if (opened != Status::Ok) return opened;

  // The colour channels, then alpha where there is one.
  const uint32_t readCount = colorChannels + (transparent ? 1 : 0);
  std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[rowBytes * readCount]);
  if (rows == nullptr) return Status::NoMemory;

  const bool eightBit = mode == Bitmap || ((mode == Grey || mode == Indexed) && !transparent);
  TrueColorRows finish;
  finish.premultiplied = true;
  finish.countColors = true;
  Status started = dib.Start(width, height, eightBit ? 8 : transparent ? 32 : 24, false, false, finish);
  if (started != Status::Ok) return started;
  if (mode == Bitmap) {
    const uint32_t colors[2] = {0xFFFFFF, 0x000000};  // a set bit is black
    dib.SetColors(colors, 2);
  } else if (mode == Indexed) {
    uint32_t colors[256];
    for (int i = 0; i < 256; ++i)
      colors[i] = uint32_t{table[i]} << 16 | uint32_t{table[256 + i]} << 8 | table[512 + i];
    dib.SetColors(colors, 256);
  } else if (eightBit) {
    dib.SetGreyLevels(256);
  }

  source.Begin(readCount);
  const size_t pixelBytes = eightBit ? 1 : transparent ? 4 : 3;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t i = 0; i < readCount; ++i)
      if (!source.Next(i, rows.get() + i * rowBytes)) return Status::Broken;
    uint8_t* to = dib.Row(y);
    // Sample c of pixel x, at its full depth, and scaled to 8 bits.
    auto sample = [&](uint32_t c, uint32_t x) -> unsigned {
      const uint8_t* p = rows.get() + c * rowBytes + x * sampleBytes;
      return sampleBytes == 2 ? Be16(p) : *p;
    };
    auto level = [&](uint32_t c, uint32_t x) -> uint8_t {
      return sampleBytes == 2 ? EightBits(sample(c, x)) : static_cast<uint8_t>(sample(c, x));
    };
    const unsigned full = sampleBytes == 2 ? 65535 : 255;
    for (uint32_t x = 0; x < width; ++x, to += pixelBytes) {
      switch (mode) {
        case Bitmap: to[0] = static_cast<uint8_t>(rows[x / 8] >> (7 - x % 8) & 1); continue;
        case Grey:
          if (eightBit) {
            to[0] = level(0, x);
            continue;
          }
          to[0] = to[1] = to[2] = level(0, x);
          break;
        case Indexed: to[0] = rows[x]; continue;
        case Rgb: to[0] = level(2, x), to[1] = level(1, x), to[2] = level(0, x); break;
        case Cmyk: {
          // Samples count ink as its absence (full = no ink).
          unsigned black = sample(3, x);
          for (int c = 0; c < 3; ++c) {
            unsigned product = (sample(static_cast<uint32_t>(c), x) * black + full / 2) / full;
            to[2 - c] = sampleBytes == 2 ? EightBits(product) : static_cast<uint8_t>(product);
          }
          break;
        }
        case Lab:
          // Lightness over 0-100; a and b with their zero at the middle.
          if (sampleBytes == 2)
            LabToBgr(sample(0, x) * 100.0 / 65535, (sample(1, x) - 32768.0) / 256, (sample(2, x) - 32768.0) / 256, to);
          else
            LabToBgr(sample(0, x) * 100.0 / 255, sample(1, x) - 128.0, sample(2, x) - 128.0, to);
          break;
      }
      if (!transparent) continue;
      // Blended over white: colour * alpha = blended - (white - alpha).
      uint8_t alpha = level(colorChannels, x);
      to[3] = alpha;
      for (int c = 0; c < 3; ++c) to[c] = to[c] > 255 - alpha ? static_cast<uint8_t>(to[c] - (255 - alpha)) : 0;
    }
    if (!eightBit) dib.FinishRow(y);
  }
  return dib.Complete();
}

}  // namespace picture
