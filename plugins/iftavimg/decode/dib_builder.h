// What every format's decoder writes through: the bitmap's layout and
// header, its colour table, its rows in the caller's block, and the
// finishing of true-colour rows (premultiplied alpha, the colour count that
// turns a picture of 256 colours or fewer into an 8-bit one).
#pragma once
#include <cstddef>
#include <cstdint>

#include "iftavimg/picture_decode.h"

namespace picture {

// Colour -> index, for at most 256 colours: open addressing over 1024
// slots; colours numbered in order of first appearance.
class ColorIndex {
 public:
  // The colour's index, adding it when new; -1 from the 257th colour on.
  int Add(uint32_t rgb);
  // The index of a colour added before.
  int Find(uint32_t rgb) const;
  uint32_t count() const { return count_; }
  const uint32_t* colors() const { return colors_; }  // 0x00RRGGBB

 private:
  uint32_t keys_[1024] = {};
  uint8_t indices_[1024] = {};
  uint32_t colors_[256] = {};
  uint32_t count_ = 0;
};

// What the rows of a true-colour picture (24 or 32 bits) are finished with.
struct TrueColorRows {
  bool premultiplied = false;  // 32-bit rows already carry premultiplied colours
  bool countColors = false;    // lossless: a picture of 256 colours or fewer becomes 8-bit
  bool keepDepth = false;      // the file's own bitmap (BMP): never rewritten at another depth
};

// A header-only read (ReadInfo): what Start answers once it has noted the
// bitmap's layout, which makes every decoder stop there and give it back.
constexpr Status StoppedAtHeader = static_cast<Status>(-1);

class DibBuilder {
 public:
  DibBuilder(BitsStore& store, DecodedPicture& picture) : store_(&store), picture_(&picture) {}
  // Header only: Start fills `header` and answers StoppedAtHeader.
  explicit DibBuilder(PictureHeader& header) : header_(&header) {}
  DibBuilder(const DibBuilder&) = delete;
  DibBuilder& operator=(const DibBuilder&) = delete;

  // Lays out width x height pixels of `bitCount` bits and allocates the rows
  // (zero-filled when `zeroed`). Broken for a size of 0; NoMemory when
  // the rows would pass 2 GB or the block cannot be had. A decoder calls it
  // as soon as its header is read, and returns any answer but Ok as it is.
  Status Start(int64_t width, int64_t height, int bitCount, bool topDown = false, bool zeroed = false,
               TrueColorRows finish = {});

  // Row y of the picture, counted from its top whichever way the bitmap runs.
  uint8_t* Row(int64_t y) const {
    size_t memoryRow = topDown_ ? static_cast<size_t>(y) : static_cast<size_t>(height_ - 1 - y);
    return picture_->bits + memoryRow * stride_;
  }
  // The step from one picture row to the next in memory (negative when bottom-up).
  ptrdiff_t RowStep() const { return topDown_ ? static_cast<ptrdiff_t>(stride_) : -static_cast<ptrdiff_t>(stride_); }
  size_t stride() const { return stride_; }
  int64_t width() const { return width_; }
  int64_t height() const { return height_; }
  bool headerOnly() const { return header_ != nullptr; }

  // Colour-table entries, 0x00RRGGBB (at most 256).
  void SetColors(const uint32_t* colors, uint32_t count);
  // `count` grey levels spread evenly from black to white.
  void SetGreyLevels(uint32_t count);

  // True-colour rows, after the decoder has written them: premultiplies
  // 32-bit colours unless they come so, notes transparency, counts colours.
  // Either once per row as it is written (FinishRow), or once at the end.
  void FinishRow(int64_t y);
  void FinishAllRows();
  // Ends the picture: a true-colour one becomes 8-bit when it has at most
  // 256 colours and was counted, or 24-bit when 32-bit without
  // transparency, in place (unless it keeps its depth); then the header
  // is written.
  Status Complete();

 private:
  void FinishPixels(uint8_t* row);
  Status Compact(int bitCount);

  BitsStore* store_ = nullptr;
  DecodedPicture* picture_ = nullptr;
  PictureHeader* header_ = nullptr;
  int64_t width_ = 0, height_ = 0;
  int bitCount_ = 0;
  bool topDown_ = false;
  size_t stride_ = 0;
  uint32_t colorCount_ = 0;
  uint32_t colors_[256] = {};
  TrueColorRows finish_;
  bool transparent_ = false;
  bool counting_ = false;  // every colour so far is in colorIndex_
  uint32_t lastColor_ = 0xFFFFFFFFu;
  ColorIndex colorIndex_;
};

// Bytes per row of a bitmap, padded to 32 bits.
inline uint64_t DibStride(uint64_t width, int bitCount) { return (width * bitCount + 31) / 32 * 4; }

// Premultiplies a colour by its alpha, rounding as the tests' reference does.
inline uint8_t Premultiply(unsigned color, unsigned alpha) {
  return static_cast<uint8_t>((color * alpha + 127) / 255);
}

// Byte readers for the formats read here.
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}

// The decoders, one per format (decode/<format>.cpp). Each gets the whole
// file and writes the picture through the builder, Complete() included.
Status DecodeBmp(const uint8_t* bytes, size_t length, DibBuilder& dib);
Status DecodeGif(const uint8_t* bytes, size_t length, DibBuilder& dib);
Status DecodeHeif(const uint8_t* bytes, size_t length, DibBuilder& dib);  // HEIC and AVIF
Status DecodeJpeg(const uint8_t* bytes, size_t length, DibBuilder& dib);
Status DecodeJxl(const uint8_t* bytes, size_t length, DibBuilder& dib);
Status DecodePng(const uint8_t* bytes, size_t length, DibBuilder& dib);
Status DecodePnm(const uint8_t* bytes, size_t length, DibBuilder& dib);
Status DecodePsd(const uint8_t* bytes, size_t length, DibBuilder& dib);
Status DecodeTga(const uint8_t* bytes, size_t length, DibBuilder& dib);
Status DecodeWebp(const uint8_t* bytes, size_t length, DibBuilder& dib);

// Signature checks that need more than a fixed prefix.
bool LooksLikeBmp(const uint8_t* head, size_t length);
bool LooksLikeHeif(const uint8_t* head, size_t length);  // an ISO media file of a HEIF brand
bool LooksLikeJxl(const uint8_t* head, size_t length);
bool LooksLikePnm(const uint8_t* head, size_t length);
bool LooksLikeTga(const uint8_t* head, size_t length);

}  // namespace picture
