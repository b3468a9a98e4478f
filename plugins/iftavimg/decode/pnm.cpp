// PNM, read here: PBM, PGM and PPM, plain text (P1 to P3) and binary (P4 to
// P6), with any largest sample value from 1 to 65535 scaled to 8 bits. Black
// and white and grey pictures are 8-bit bitmaps (grey ones of up to 256
// levels keep their samples as indices into a table of the scaled levels);
// colour goes into 24-bit rows, colours counted.
#include "iftavimg/decode/dib_builder.h"

namespace picture {
namespace {

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads the text of a PNM header or of a plain-text sample.
class PnmText {
 public:
  PnmText(const uint8_t* bytes, size_t length, size_t at) : bytes_(bytes), length_(length), at_(at) {}

  // Skips white space and comments (from '#' to the end of the line).
  void SkipSpace() {
    while (at_ < length_) {
      if (bytes_[at_] == '#') {
        while (at_ < length_ && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
      } else if (IsSpace(bytes_[at_])) {
        ++at_;
      } else {
        break;
      }
    }
  }
  // A decimal number of at most `limit`; false when there is none or it is larger.
  bool Number(uint32_t limit, uint32_t& value) {
    SkipSpace();
    // Summed in 64 bits and checked at every digit, so that no number past
    // the limit can wrap around to a small one.
    uint64_t sum = 0;
    size_t digits = 0;
    for (; at_ < length_ && bytes_[at_] >= '0' && bytes_[at_] <= '9'; ++at_, ++digits) {
      sum = sum * 10 + (bytes_[at_] - '0');
      if (sum > limit) return false;
    }
    value = static_cast<uint32_t>(sum);
    return digits > 0;
  }
  // One '0' or '1' of a plain PBM, white space between them optional.
  bool Bit(uint8_t& value) {
    SkipSpace();
    if (at_ >= length_ || (bytes_[at_] != '0' && bytes_[at_] != '1')) return false;
    value = bytes_[at_++] - '0';
    return true;
  }
  size_t at() const { return at_; }
  void Skip() { ++at_; }

 private:
  const uint8_t* bytes_;
  size_t length_;
  size_t at_;
};

}  // namespace

bool LooksLikePnm(const uint8_t* head, size_t length) {
  if (length < 3 || head[0] != 'P' || head[1] < '1' || head[1] > '6') return false;
  return IsSpace(head[2]) || head[2] == '#';
}

Status DecodePnm(const uint8_t* bytes, size_t length, DibBuilder& dib) {
  const int kind = bytes[1] - '0';
  const bool plain = kind <= 3, bitmap = kind == 1 || kind == 4, colour = kind == 3 || kind == 6;
  PnmText text(bytes, length, 2);
  uint32_t width = 0, height = 0, largest = 1;
  if (!text.Number(0x7FFFFFFF, width) || !text.Number(0x7FFFFFFF, height)) return Status::Broken;
  if (!bitmap && (!text.Number(65535, largest) || largest == 0)) return Status::Broken;
  // Binary samples follow one white-space byte after the header.
  if (!plain) {
    if (text.at() >= length || !IsSpace(bytes[text.at()])) return Status::Broken;
    text.Skip();
  }

  TrueColorRows finish;
  finish.countColors = true;
  Status started = dib.Start(width, height, colour ? 24 : 8, false, false, finish);
  if (started != Status::Ok) return started;
  // Samples of up to 8 bits as indices: the table scales them.
  const bool indexed = !colour && largest <= 255;
  auto scale = [largest](uint32_t sample) {
    if (sample > largest) sample = largest;
    return static_cast<uint8_t>((sample * 255 + largest / 2) / largest);
  };
  if (bitmap) {
    const uint32_t blackAndWhite[2] = {0xFFFFFF, 0x000000};  // PBM: 1 is black
    dib.SetColors(blackAndWhite, 2);
  } else if (indexed) {
    uint32_t levels[256];
    for (uint32_t i = 0; i < 256; ++i) levels[i] = scale(i) * 0x010101u;
    dib.SetColors(levels, 256);
  } else if (!colour) {
    dib.SetGreyLevels(256);
  }

  const size_t channels = colour ? 3 : 1;
  const size_t sampleBytes = largest > 255 ? 2 : 1;
  const size_t rowBytes = bitmap ? (width + 7) / 8 : width * channels * sampleBytes;
  size_t at = text.at();
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = dib.Row(y);
    if (!plain && rowBytes > length - at) return Status::Broken;
    const uint8_t* from = bytes + at;
    for (uint32_t x = 0; x < width; ++x) {
      if (bitmap) {
        uint8_t bit = 0;
        if (plain ? !text.Bit(bit) : false) return Status::Broken;
        row[x] = plain ? bit : (from[x / 8] >> (7 - x % 8)) & 1;
        continue;
      }
      for (size_t c = 0; c < channels; ++c) {
        uint32_t sample = 0;
        if (plain) {
          if (!text.Number(65535, sample)) return Status::Broken;
        } else {
          const uint8_t* s = from + (x * channels + c) * sampleBytes;
          sample = sampleBytes == 2 ? Be16(s) : s[0];
        }
        uint8_t value = indexed ? static_cast<uint8_t>(sample > largest ? largest : sample) : scale(sample);
        row[colour ? x * 3 + (2 - c) : x] = value;  // colour rows blue first
      }
    }
    if (!plain) at += rowBytes;
    if (colour) dib.FinishRow(y);
  }
  return dib.Complete();
}

}  // namespace picture
