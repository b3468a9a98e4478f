#include "iftavimg/picture_decode.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "iftavimg/stb_image_config.h"

namespace picture {
namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool StartsWith(const uint8_t* head, size_t length, const char* signature, size_t size) {
  return length >= size && std::memcmp(head, signature, size) == 0;
}

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}

// Uncompressed rows (compression 0, or 3 with colour masks) only: the
// decoder reads no run-length, JPEG or PNG bitmap.
bool IsBmp(const uint8_t* head, size_t length) {
  if (!StartsWith(head, length, "BM", 2) || length < 34) return false;
  uint32_t headerSize = Le32(head + 14);
  if (headerSize == 12) return true;
  if (headerSize != 40 && headerSize != 56 && headerSize != 108 && headerSize != 124) return false;
  uint32_t compression = Le32(head + 30);
  return compression == 0 || compression == 3;
}

bool IsPnm(const uint8_t* head, size_t length) {
  if (length < 3 || head[0] != 'P' || (head[1] != '5' && head[1] != '6')) return false;
  uint8_t next = head[2];
  return next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '\v' || next == '\f';
}

// TGA has no signature: the 18-byte header must describe a picture that
// the decoder reads (colour-mapped, true-colour or grey, plain or RLE).
bool IsTga(const uint8_t* head, size_t length) {
  if (length < 18) return false;
  uint8_t mapType = head[1], imageType = head[2], depth = head[16], descriptor = head[17];
  if (mapType == 1) {
    if (imageType != 1 && imageType != 9) return false;
    uint8_t entryBits = head[7];
    if (entryBits != 8 && entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32) return false;
    if (depth != 8 && depth != 16) return false;
  } else if (mapType == 0) {
    if (imageType != 2 && imageType != 3 && imageType != 10 && imageType != 11) return false;
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  } else {
    return false;
  }
  // Bits 6 and 7 of the descriptor (interleaving) are zero in every file
  // written since the format's second version.
  return Le16(head + 12) > 0 && Le16(head + 14) > 0 && (descriptor & 0xC0) == 0;
}

// The decoder reads zero bytes past the end of its input, so that a cut
// file of some formats would decode as a picture with a blank part. These
// checks walk each such format's structure far enough to see that all of
// the first picture's data is there (and, for JPEG, that nothing in it
// would make the decoder write past its tables).

// Sizes past the decoder's own limit need no check here: it rejects them.
constexpr uint64_t LargestSide = uint64_t{1} << 24;

bool BmpIsComplete(const uint8_t* bytes, size_t length) {
  if (length < 26) return false;
  uint32_t headerSize = Le32(bytes + 14);
  int64_t width, height;
  uint32_t bitCount;
  if (headerSize == 12) {
    width = static_cast<int16_t>(Le16(bytes + 18));
    height = static_cast<int16_t>(Le16(bytes + 20));
    bitCount = Le16(bytes + 24);
  } else {
    if (length < 30) return false;
    width = static_cast<int32_t>(Le32(bytes + 18));
    height = static_cast<int32_t>(Le32(bytes + 22));
    bitCount = Le16(bytes + 28);
  }
  if (width <= 0 || height == 0) return false;
  if (static_cast<uint64_t>(width) > LargestSide || height > int64_t{1} << 24 || height < -(int64_t{1} << 24)) return true;
  uint64_t stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
  uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
  uint64_t dataEnd = Le32(bytes + 10) + stride * rows;
  return dataEnd <= length;
}

// Skips a chain of GIF sub-blocks (each a length byte and that many bytes,
// ended by a zero length); false when the bytes end first.
bool SkipGifBlocks(const uint8_t* bytes, size_t length, size_t& at) {
  for (;;) {
    if (at >= length) return false;
    size_t size = bytes[at];
    if (size > length - at - 1) return false;
    at += 1 + size;
    if (size == 0) return true;
  }
}

bool GifIsComplete(const uint8_t* bytes, size_t length) {
  if (length < 13) return false;
  size_t at = 13;
  if (bytes[10] & 0x80) at += 3u << ((bytes[10] & 7) + 1);
  for (;;) {
    if (at >= length) return false;
    if (bytes[at] == 0x21) {  // extension: label, then sub-blocks
      at += 2;
      if (!SkipGifBlocks(bytes, length, at)) return false;
    } else if (bytes[at] == 0x2C) {  // the first image: descriptor, colour table, code size, data
      if (length - at < 11) return false;
      uint8_t flags = bytes[at + 9];
      at += 10;
      if (flags & 0x80) at += 3u << ((flags & 7) + 1);
      at += 1;
      return SkipGifBlocks(bytes, length, at);
    } else {
      return false;
    }
  }
}

bool TgaIsComplete(const uint8_t* bytes, size_t length) {
  if (length < 18) return false;
  uint64_t at = 18 + bytes[0];
  if (bytes[1] == 1) at += static_cast<uint64_t>(Le16(bytes + 5)) * ((bytes[7] + 7) / 8);
  uint64_t pixelBytes = (bytes[16] + 7) / 8;
  uint64_t pixels = static_cast<uint64_t>(Le16(bytes + 12)) * Le16(bytes + 14);
  if (bytes[2] < 8) return at + pixels * pixelBytes <= length;
  // Run-length packets: a header byte, then one pixel repeated or a run of
  // literal pixels.
  for (uint64_t done = 0; done < pixels;) {
    if (at >= length) return false;
    uint8_t packet = bytes[at++];
    uint64_t count = (packet & 0x7F) + 1u;
    at += packet & 0x80 ? pixelBytes : count * pixelBytes;
    if (at > length) return false;
    done += count;
  }
  return true;
}

// The composite image follows the header and three length-prefixed
// sections; the decoder reads its first four channels.
bool PsdIsComplete(const uint8_t* bytes, size_t length) {
  if (length < 26) return false;
  uint64_t channels = Be16(bytes + 12), height = Be32(bytes + 14), width = Be32(bytes + 18);
  uint64_t depth = Be16(bytes + 22);
  if (width > LargestSide || height > LargestSide) return true;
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

// The header's three numbers (width, height, largest sample value) in
// decimal, each after white space or comments; at most nine digits each,
// as the decoder adds them up in an int without a check.
bool PnmIsComplete(const uint8_t* bytes, size_t length) {
  size_t at = 2;
  uint64_t fields[3] = {};
  for (uint64_t& field : fields) {
    for (;;) {
      if (at >= length) return false;
      if (bytes[at] == '#') {
        while (at < length && bytes[at] != '\n' && bytes[at] != '\r') ++at;
      } else if (bytes[at] == ' ' || (bytes[at] >= '\t' && bytes[at] <= '\r')) {
        ++at;
      } else {
        break;
      }
    }
    size_t digits = 0;
    for (; at < length && bytes[at] >= '0' && bytes[at] <= '9'; ++at, ++digits) field = field * 10 + (bytes[at] - '0');
    if (digits == 0 || digits > 9) return false;
  }
  if (fields[2] == 0 || fields[2] > 65535) return false;
  if (fields[0] > LargestSide || fields[1] > LargestSide) return true;
  ++at;  // the one white-space byte before the samples
  uint64_t samples = fields[0] * fields[1] * (bytes[1] == '6' ? 3 : 1);
  return at <= length && samples * (fields[2] > 255 ? 2 : 1) <= length - at;
}

// A Huffman table segment: per table a class and number byte, 16 counts,
// and as many symbol bytes as the counts add up to, at most 256 (the
// decoder's table holds no more, and does not check). Marks the tables
// defined: bit (class * 4 + number).
bool ReadHuffmanTables(const uint8_t* segment, size_t size, unsigned& defined) {
  while (size > 0) {
    if (size < 17) return false;
    uint8_t tableClass = segment[0] >> 4, number = segment[0] & 15;
    if (tableClass > 1 || number > 3) return false;
    size_t symbols = 0;
    for (int i = 1; i <= 16; ++i) symbols += segment[i];
    if (symbols > 256 || symbols > size - 17) return false;
    defined |= 1u << (tableClass * 4 + number);
    segment += 17 + symbols;
    size -= 17 + symbols;
  }
  return true;
}

// A scan header: the components with their DC and AC table numbers, then
// the spectral range and the approximation bits. The decoder reads a
// table that was never defined from uninitialised memory, so every table
// that the scan decodes with must be defined by then: both kinds in a
// sequential picture; in a progressive one the DC tables for a first DC
// scan and the AC tables for an AC scan.
bool ScanTablesDefined(const uint8_t* segment, size_t size, bool progressive, unsigned defined) {
  if (size < 1) return false;
  size_t components = segment[0];
  if (size < 1 + 2 * components + 3) return false;
  uint8_t spectralStart = segment[1 + 2 * components];
  uint8_t approximationHigh = segment[3 + 2 * components] >> 4;
  bool needsDc = !progressive || (spectralStart == 0 && approximationHigh == 0);
  bool needsAc = !progressive || spectralStart != 0;
  for (size_t i = 0; i < components; ++i) {
    uint8_t tables = segment[2 + 2 * i];
    if (needsDc && ((tables >> 4) > 3 || !(defined & (1u << (tables >> 4))))) return false;
    if (needsAc && ((tables & 15) > 3 || !(defined & (1u << (4 + (tables & 15)))))) return false;
  }
  return true;
}

// Walks the markers from the start of image to its end: every segment
// whole, every Huffman table sound and defined before a scan uses it, and
// the entropy-coded data of each scan running up to the next marker.
bool JpegIsSound(const uint8_t* bytes, size_t length) {
  size_t at = 2;
  unsigned defined = 0;
  bool progressive = false;
  for (;;) {
    if (at >= length || bytes[at] != 0xFF) return false;
    while (at < length && bytes[at] == 0xFF) ++at;  // fill bytes before a marker
    if (at >= length) return false;
    uint8_t marker = bytes[at++];
    if (marker == 0xD9) return true;                                       // end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // markers without a segment
    if (length - at < 2) return false;
    size_t size = Be16(bytes + at);
    if (size < 2 || size > length - at) return false;
    const uint8_t* segment = bytes + at + 2;
    if (marker == 0xC2) progressive = true;
    if (marker == 0xC4 && !ReadHuffmanTables(segment, size - 2, defined)) return false;
    if (marker == 0xDA && !ScanTablesDefined(segment, size - 2, progressive, defined)) return false;
    at += size;
    if (marker != 0xDA) continue;
    // Entropy-coded data: 0xFF is followed by 0 (a data byte) or by a
    // restart marker; anything else starts the next marker.
    for (;;) {
      if (at >= length) return false;
      if (bytes[at] != 0xFF) {
        ++at;
        continue;
      }
      if (at + 1 >= length) return false;
      uint8_t next = bytes[at + 1];
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        at += 2;
        continue;
      }
      break;
    }
  }
}

bool IsComplete(Format format, const uint8_t* bytes, size_t length) {
  switch (format) {
    case Format::Bmp: return BmpIsComplete(bytes, length);
    case Format::Gif: return GifIsComplete(bytes, length);
    case Format::Tga: return TgaIsComplete(bytes, length);
    case Format::Psd: return PsdIsComplete(bytes, length);
    case Format::Pnm: return PnmIsComplete(bytes, length);
    case Format::Jpeg: return JpegIsSound(bytes, length);
    default: return true;  // PNG decoding fails on a cut file by itself
  }
}

void FreeStbPixels(uint8_t* pixels) { stbi_image_free(pixels); }

// Pixels of 1 (grey) or 3 (red, green, blue) channels as red, green, blue,
// alpha, in a block of the decoder's allocator (malloc, freed by
// stbi_image_free); the narrow block is
// freed. Null for another channel count or when memory runs out.
uint8_t* WidenToRgba(uint8_t* narrow, size_t count, int channels) {
  uint8_t* wide = (channels == 1 || channels == 3) && count <= SIZE_MAX / 4
                      ? static_cast<uint8_t*>(std::malloc(count * 4))
                      : nullptr;
  for (size_t i = 0; wide != nullptr && i < count; ++i) {
    const uint8_t* from = narrow + i * channels;
    uint8_t* to = wide + i * 4;
    to[0] = from[0];
    to[1] = from[channels == 3 ? 1 : 0];
    to[2] = from[channels == 3 ? 2 : 0];
    to[3] = 255;
  }
  stbi_image_free(narrow);
  return wide;
}

// Premultiplies every colour by its alpha; tells whether any pixel is not
// fully opaque.
bool Premultiply(uint8_t* pixels, size_t count) {
  bool transparent = false;
  for (size_t i = 0; i < count; ++i, pixels += 4) {
    unsigned alpha = pixels[3];
    if (alpha == 255) continue;
    transparent = true;
    for (int c = 0; c < 3; ++c) pixels[c] = static_cast<uint8_t>((pixels[c] * alpha + 127) / 255);
  }
  return transparent;
}

uint32_t Rgb(const uint8_t* pixel) {
  return static_cast<uint32_t>(pixel[0]) << 16 | static_cast<uint32_t>(pixel[1]) << 8 | pixel[2];
}

// Colour -> index, for at most 256 colours: open addressing over 1024 slots.
class ColorIndex {
 public:
  // The colour's index, adding it when new; -1 when a 257th colour comes.
  int Find(uint32_t rgb, DibPlan* plan) {
    uint32_t key = rgb | 0x01000000u;  // never 0, so 0 marks an empty slot
    for (uint32_t slot = (rgb * 2654435761u) >> 22;; slot = (slot + 1) & 1023) {
      if (keys_[slot] == key) return indices_[slot];
      if (keys_[slot] == 0) {
        if (plan == nullptr || plan->colorCount == 256) return -1;
        keys_[slot] = key;
        indices_[slot] = static_cast<uint8_t>(plan->colorCount);
        plan->colors[plan->colorCount] = rgb;
        return static_cast<int>(plan->colorCount++);
      }
    }
  }

 private:
  uint32_t keys_[1024] = {};
  uint8_t indices_[1024] = {};
};

}  // namespace

Format SniffFormat(const uint8_t* head, size_t length) {
  if (StartsWith(head, length, "\x89PNG\r\n\x1a\n", 8)) return Format::Png;
  if (StartsWith(head, length, "\xFF\xD8\xFF", 3)) return Format::Jpeg;
  if (StartsWith(head, length, "GIF87a", 6) || StartsWith(head, length, "GIF89a", 6)) return Format::Gif;
  if (StartsWith(head, length, "8BPS\0\1", 6)) return Format::Psd;
  if (IsBmp(head, length)) return Format::Bmp;
  if (IsPnm(head, length)) return Format::Pnm;
  if (IsTga(head, length)) return Format::Tga;
  return Format::None;
}

Status Decode(const uint8_t* bytes, size_t length, RgbaPicture& picture) {
  uint8_t head[2048] = {};
  std::memcpy(head, bytes, length < sizeof head ? length : sizeof head);
  Format format = SniffFormat(head, sizeof head);
  if (format == Format::None) return Status::UnknownFormat;
  if (!IsComplete(format, bytes, length)) return Status::Broken;
  if (length > INT_MAX) return Status::NoMemory;
  int width = 0, height = 0, channels = 0;
  // The PNM decoder converts the channels of a 16-bit file with its 8-bit
  // routine and writes past its buffer: a PNM keeps its own channels here
  // and is widened to four afterwards.
  int wanted = format == Format::Pnm ? 0 : 4;
  uint8_t* pixels = stbi_load_from_memory(bytes, static_cast<int>(length), &width, &height, &channels, wanted);
  if (pixels != nullptr && wanted == 0) pixels = WidenToRgba(pixels, static_cast<size_t>(width) * height, channels);
  if (pixels == nullptr) {
    const char* reason = stbi_failure_reason();
    return reason != nullptr && std::strcmp(reason, "outofmem") == 0 ? Status::NoMemory : Status::Broken;
  }
  picture.pixels = {pixels, FreeStbPixels};
  if (width <= 0 || height <= 0) return Status::Broken;  // a PNM header may say 0
  picture.width = width;
  picture.height = height;
  picture.hasTransparency = Premultiply(pixels, static_cast<size_t>(width) * static_cast<size_t>(height));
  return Status::Ok;
}

bool PlanDib(const RgbaPicture& picture, DibPlan& plan) {
  plan = DibPlan{};
  plan.width = picture.width;
  plan.height = picture.height;
  const uint8_t* pixel = picture.pixels.get();
  size_t count = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  ColorIndex index;
  bool fewColors = true;
  uint32_t last = 0xFFFFFFFFu;
  for (size_t i = 0; i < count && fewColors; ++i, pixel += 4) {
    uint32_t rgb = Rgb(pixel);
    if (rgb == last) continue;
    last = rgb;
    fewColors = index.Find(rgb, &plan) >= 0;
  }
  if (!fewColors) plan.colorCount = 0;
  plan.bitCount = fewColors ? 8 : picture.hasTransparency ? 32 : 24;
  uint64_t stride = (static_cast<uint64_t>(picture.width) * (plan.bitCount / 8) + 3) & ~uint64_t{3};
  uint64_t bitsSize = stride * static_cast<uint64_t>(picture.height);
  if (bitsSize > 0x7FFFFFFF) return false;
  plan.stride = static_cast<uint32_t>(stride);
  plan.bitsSize = static_cast<uint32_t>(bitsSize);
  plan.infoSize = static_cast<uint32_t>(sizeof(DibHeader) + 4 * plan.colorCount);
  return true;
}

void WriteDib(const RgbaPicture& picture, const DibPlan& plan, uint8_t* info, uint8_t* bits) {
  DibHeader header{};
  header.size = sizeof header;
  header.width = plan.width;
  header.height = plan.height;
  header.planes = 1;
  header.bitCount = plan.bitCount;
  header.sizeImage = plan.bitsSize;
  header.clrUsed = plan.colorCount;
  std::memcpy(info, &header, sizeof header);
  for (uint32_t i = 0; i < plan.colorCount; ++i) {
    uint8_t* quad = info + sizeof header + 4 * i;
    quad[0] = static_cast<uint8_t>(plan.colors[i]);
    quad[1] = static_cast<uint8_t>(plan.colors[i] >> 8);
    quad[2] = static_cast<uint8_t>(plan.colors[i] >> 16);
    quad[3] = 0;
  }

  ColorIndex index;
  DibPlan replay;  // rebuilds the same colour order, so indices match plan.colors
  std::memset(bits, 0, plan.bitsSize);
  const size_t rowBytes = static_cast<size_t>(plan.width) * 4;
  for (int32_t y = 0; y < plan.height; ++y) {
    const uint8_t* source = picture.pixels.get() + static_cast<size_t>(y) * rowBytes;
    uint8_t* row = bits + static_cast<size_t>(plan.height - 1 - y) * plan.stride;
    for (int32_t x = 0; x < plan.width; ++x, source += 4) {
      switch (plan.bitCount) {
        case 8:
          row[x] = static_cast<uint8_t>(index.Find(Rgb(source), &replay));
          break;
        case 24:
          row[3 * x + 0] = source[2];
          row[3 * x + 1] = source[1];
          row[3 * x + 2] = source[0];
          break;
        default:
          row[4 * x + 0] = source[2];
          row[4 * x + 1] = source[1];
          row[4 * x + 2] = source[0];
          row[4 * x + 3] = source[3];
          break;
      }
    }
  }
}

}  // namespace picture
