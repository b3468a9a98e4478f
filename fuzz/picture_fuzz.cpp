// Fuzzes the picture blocks' size check and the colour-table conversions.
// Whenever the check passes, every byte that the colour-table copy and the
// drawing read is read here from blocks of exactly the given sizes, so the
// sanitizer sees any read past them; the conversions write into buffers of
// exactly the host's sizes, with entry counts taken from the input.
//
// Input: the bits block's size (32-bit little-endian, taken modulo 1 MiB),
// a palette count (32-bit little-endian, signed), then the information
// block's bytes (see picture_seeds.cpp).
#include <cstdint>
#include <cstring>
#include <memory>

#include "picture/color_convert.h"
#include "picture/picture_layout.h"

namespace {

uint32_t Word(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

volatile uint8_t sink;

void ReadAll(const uint8_t* bytes, size_t count) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  sink = sum;
}

uint64_t Magnitude(int32_t value) { return value < 0 ? uint64_t(-int64_t(value)) : uint64_t(value); }

// What the drawing reads, computed apart from the check: the header by its
// size, the masks, the colour table after them, and every row.
void ReadLikeTheDrawing(const uint8_t* info, const uint8_t* bits, size_t bitsSize) {
  PictureHeader header = ReadPictureHeader(info);
  size_t masks = header.compression == 3 ? 12 : header.compression == 6 ? 16 : 0;
  size_t colors = PictureColorCount(header);
  ReadAll(info, header.headerSize + masks + colors * 4);
  if (header.compression != 0 && header.compression != 3 && header.compression != 6) {
    ReadAll(bits, header.imageSize);
    return;
  }
  uint64_t stride = (Magnitude(header.width) * header.bitCount + 31) / 32 * 4;
  if (stride == 0) return;
  uint64_t rows = Magnitude(header.height);
  for (uint64_t row = 0; row < rows; ++row) ReadAll(bits + row * stride, static_cast<size_t>(stride));
  (void)bitsSize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  size_t bitsSize = Word(data) % (1u << 20);
  int32_t paletteCount = static_cast<int32_t>(Word(data + 4));
  size_t infoSize = size - 8;
  std::unique_ptr<uint8_t[]> info(new uint8_t[infoSize > 0 ? infoSize : 1]);
  std::memcpy(info.get(), data + 8, infoSize);
  std::unique_ptr<uint8_t[]> bits(new uint8_t[bitsSize > 0 ? bitsSize : 1]());

  if (!PictureBlocksHold(info.get(), infoSize, bitsSize)) return 0;
  ReadLikeTheDrawing(info.get(), bits.get(), bitsSize);

  PictureHeader header = ReadPictureHeader(info.get());
  std::unique_ptr<uint8_t[]> table(new uint8_t[PaletteTableEntries * 3]());
  if (header.bitCount <= 8)
    ConvertColorTable(table.get(), info.get() + PictureColorTableOffset, PictureColorCount(header));
  uint32_t count = ClampPaletteCount(paletteCount);
  if (count > PaletteTableEntries) __builtin_trap();
  if (paletteCount >= 0 && paletteCount <= 256 && count != uint32_t(paletteCount)) __builtin_trap();
  std::unique_ptr<uint8_t[]> colorTable(new uint8_t[PaletteTableEntries * 4]);
  FillScreenColorTable(colorTable.get(), table.get(), count);
  std::unique_ptr<uint8_t[]> block(new uint8_t[LogicalPaletteBlockBytes]);
  FillLogicalPalette(block.get(), table.get(), count);
  if (block[0] != 0x00 || block[1] != 0x03 || (block[2] | (block[3] << 8)) != int(count)) __builtin_trap();
  return 0;
}
