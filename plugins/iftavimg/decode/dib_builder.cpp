/*
 * Builds an uncompressed Windows bitmap: Start fixes the shape and allocates the pixel block, the
 * decoder fills rows, and Complete writes the 40-byte header and colour table. Between the two,
 * FinishRow or FinishAllRows gathers facts across rows: whether some pixel is transparent, and
 * whether the colours still fit in 256. Complete uses these to pick a smaller depth, so rows must
 * be finished before it runs. ColorIndex numbers colours while rows are finished and gives the
 * numbers back when Compact rewrites them.
 */
#include "iftavimg/decode/dib_builder.h"

#include <cstring>

namespace picture {

namespace {
// The product wraps at 32 bits and its top 10 bits are kept, giving a slot from 0 to 1023.
uint32_t Slot(uint32_t rgb) { return (rgb * 2654435761u) >> 22; }
}  // namespace

// Returns the colour's existing index, or the next free one, or -1 for a 257th distinct colour. At
// most 256 of the 1024 slots fill up, so probing always reaches a match or an empty slot.
int ColorIndex::Add(uint32_t rgb) {
  uint32_t key = rgb | 0x01000000u;  // never 0, so 0 marks an empty slot
  for (uint32_t slot = Slot(rgb);; slot = (slot + 1) & 1023) {
    if (keys_[slot] == key) return indices_[slot];
    if (keys_[slot] == 0) {
      if (count_ == 256) return -1;
      keys_[slot] = key;
      indices_[slot] = static_cast<uint8_t>(count_);
      colors_[count_] = rgb;
      return static_cast<int>(count_++);
    }
  }
}

int ColorIndex::Find(uint32_t rgb) const {
  uint32_t key = rgb | 0x01000000u;
  for (uint32_t slot = Slot(rgb);; slot = (slot + 1) & 1023) {
    if (keys_[slot] == key) return indices_[slot];
    if (keys_[slot] == 0) return -1;
  }
}

Status DibBuilder::Start(int64_t width, int64_t height, int bitCount, bool topDown, bool zeroed,
                         TrueColorRows finish) {
  if (width <= 0 || height <= 0) return Status::Broken;
  uint64_t stride = DibStride(static_cast<uint64_t>(width), bitCount);
  // Dividing instead of multiplying keeps the check from overflowing; past it, stride times height
  // fits in 31 bits.
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || stride > 0x7FFFFFFF / static_cast<uint64_t>(height))
    return Status::NoMemory;
  // When only the header is wanted, nothing is allocated, and the status, not being Ok, makes the
  // decoder return before it touches a row.
  if (header_ != nullptr) {
    *header_ = PictureHeader{static_cast<int32_t>(width), static_cast<int32_t>(height), bitCount};
    return StoppedAtHeader;
  }
  width_ = width;
  height_ = height;
  bitCount_ = bitCount;
  topDown_ = topDown;
  stride_ = static_cast<size_t>(stride);
  finish_ = finish;
  counting_ = finish.countColors;
  picture_->bitsSize = stride_ * static_cast<size_t>(height);
  picture_->bits = store_->Allocate(picture_->bitsSize);
  if (picture_->bits == nullptr) return Status::NoMemory;
  // Row padding is zeroed in any case, so that no byte of the block is left
  // as the allocator found it.
  if (zeroed || stride_ != static_cast<size_t>(width) * bitCount / 8)
    std::memset(picture_->bits, 0, picture_->bitsSize);
  return Status::Ok;
}

void DibBuilder::SetColors(const uint32_t* colors, uint32_t count) {
  colorCount_ = count < 256 ? count : 256;
  std::memcpy(colors_, colors, colorCount_ * sizeof colors_[0]);
}

void DibBuilder::SetGreyLevels(uint32_t count) {
  colorCount_ = count < 256 ? count : 256;
  for (uint32_t i = 0; i < colorCount_; ++i) {
    // Rounded to nearest: 4 levels give 0, 85, 170 and 255. A single level is black, which avoids
    // dividing by zero.
    uint32_t level = colorCount_ > 1 ? (i * 255 + (colorCount_ - 1) / 2) / (colorCount_ - 1) : 0;
    colors_[i] = level << 16 | level << 8 | level;
  }
}

// Run once per row: a second pass would premultiply the colours again. Counting comes after
// premultiplying, so the index holds the colours as stored.
void DibBuilder::FinishPixels(uint8_t* row) {
  if (bitCount_ == 32) {
    for (int64_t x = 0; x < width_; ++x) {
      uint8_t* pixel = row + 4 * x;
      unsigned alpha = pixel[3];
      if (alpha != 255) {
        transparent_ = true;
        if (!finish_.premultiplied)
          for (int c = 0; c < 3; ++c) pixel[c] = Premultiply(pixel[c], alpha);
      }
    }
  }
  if (!counting_ || bitCount_ < 24) return;
  size_t step = static_cast<size_t>(bitCount_ / 8);
  for (int64_t x = 0; x < width_; ++x) {
    const uint8_t* pixel = row + step * x;
    uint32_t rgb = static_cast<uint32_t>(pixel[2]) << 16 | static_cast<uint32_t>(pixel[1]) << 8 | pixel[0];
    if (rgb == lastColor_) continue;
    lastColor_ = rgb;
    if (colorIndex_.Add(rgb) < 0) {
      // One colour too many ends counting for the whole picture, which rules out the 8-bit form in
      // Complete.
      counting_ = false;
      return;
    }
  }
}

void DibBuilder::FinishRow(int64_t y) { FinishPixels(Row(y)); }

void DibBuilder::FinishAllRows() {
  for (int64_t y = 0; y < height_; ++y) FinishPixels(Row(y));
}

// Rewrites the rows in place at a smaller depth, front to back: a row of
// the new depth never reaches past the part of the old rows not yet read.
Status DibBuilder::Compact(int bitCount) {
  size_t step = static_cast<size_t>(bitCount_ / 8);
  size_t newStride = static_cast<size_t>(DibStride(static_cast<uint64_t>(width_), bitCount));
  uint8_t* bits = picture_->bits;
  for (size_t r = 0; r < static_cast<size_t>(height_); ++r) {
    const uint8_t* from = bits + r * stride_;
    uint8_t* to = bits + r * newStride;
    if (bitCount == 8) {
      for (int64_t x = 0; x < width_; ++x, from += step) {
        uint32_t rgb = static_cast<uint32_t>(from[2]) << 16 | static_cast<uint32_t>(from[1]) << 8 | from[0];
        // Find succeeds because counting never stopped, so each finished pixel's colour was added.
        to[x] = static_cast<uint8_t>(colorIndex_.Find(rgb));
      }
      std::memset(to + width_, 0, newStride - static_cast<size_t>(width_));
    } else {
      for (int64_t x = 0; x < width_; ++x, from += 4, to += 3) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
      }
      // Here `to` has already moved past the last pixel, so it points at the padding.
      std::memset(to, 0, newStride - static_cast<size_t>(width_) * 3);
    }
  }
  bitCount_ = bitCount;
  stride_ = newStride;
  picture_->bitsSize = newStride * static_cast<size_t>(height_);
  uint8_t* shrunk = store_->Shrink(picture_->bitsSize);
  if (shrunk == nullptr) return Status::NoMemory;
  // Row pointers taken earlier are stale from here on: both the block's address and the stride may
  // differ.
  picture_->bits = shrunk;
  return Status::Ok;
}

Status DibBuilder::Complete() {
  if (bitCount_ >= 24 && !finish_.keepDepth) {
    Status compacted = Status::Ok;
    if (counting_ && colorIndex_.count() <= 256) {
      // The table is copied in index order, matching the indices that Compact writes.
      SetColors(colorIndex_.colors(), colorIndex_.count());
      compacted = Compact(8);
    } else if (bitCount_ == 32 && !transparent_) {
      compacted = Compact(24);
    }
    if (compacted != Status::Ok) return compacted;
  }
  // A bitmap of 8 bits or fewer always carries its table: an empty count
  // would make a reader take 2^bitCount entries that are not there.
  if (bitCount_ <= 8 && colorCount_ == 0) SetGreyLevels(1u << bitCount_);
  uint8_t* info = picture_->info;
  std::memset(info, 0, 40);
  auto put32 = [info](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) info[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(width_));
  // A negative height marks rows stored top-down.
  put32(8, static_cast<uint32_t>(topDown_ ? -height_ : height_));
  info[12] = 1;  // planes
  info[14] = static_cast<uint8_t>(bitCount_);
  put32(20, static_cast<uint32_t>(picture_->bitsSize));
  uint32_t colors = bitCount_ <= 8 ? colorCount_ : 0;
  put32(32, colors);
  for (uint32_t i = 0; i < colors; ++i) {
    uint8_t* quad = info + 40 + 4 * i;
    quad[0] = static_cast<uint8_t>(colors_[i]);
    quad[1] = static_cast<uint8_t>(colors_[i] >> 8);
    quad[2] = static_cast<uint8_t>(colors_[i] >> 16);
    quad[3] = 0;
  }
  // With 256 colours this is 40 + 1024 = 1064 bytes.
  picture_->infoSize = 40 + 4 * colors;
  return Status::Ok;
}

}  // namespace picture
