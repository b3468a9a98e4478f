/*
 * Converts colour entries between four-byte and three-byte layouts, exchanging red and blue where
 * the orders differ, and builds the logical palette block, with each count capped at 256 before
 * its loop runs.
 */
#include "picture/color_convert.h"

namespace {

// Windows gives a colour with this flag an unused system palette entry, when one is free, instead
// of matching it to an existing colour.
constexpr uint8_t NoCollapseFlag = 4;

uint32_t AtMostTableEntries(uint32_t count) { return count < PaletteTableEntries ? count : PaletteTableEntries; }

}  // namespace

uint32_t ClampPaletteCount(int32_t count) {
  // Tested before the cast, since -1 as unsigned would be capped to 256 instead of 0.
  if (count < 0) return 0;
  return AtMostTableEntries(static_cast<uint32_t>(count));
}

void ConvertColorTable(uint8_t* table, const uint8_t* colors, uint32_t count) {
  count = AtMostTableEntries(count);
  for (uint32_t i = 0; i < count; ++i) {
    table[i * 3 + 0] = colors[i * 4 + 2];
    table[i * 3 + 1] = colors[i * 4 + 1];
    table[i * 3 + 2] = colors[i * 4 + 0];
  }
}

void FillScreenColorTable(uint8_t* colorTable, const uint8_t* table, uint32_t count) {
  count = AtMostTableEntries(count);
  for (uint32_t i = 0; i < count; ++i) {
    colorTable[i * 4 + 0] = table[i * 3 + 2];
    colorTable[i * 4 + 1] = table[i * 3 + 1];
    colorTable[i * 4 + 2] = table[i * 3 + 0];
    colorTable[i * 4 + 3] = 0;
  }
}

void FillLogicalPalette(uint8_t* block, const uint8_t* table, uint32_t count) {
  count = AtMostTableEntries(count);
  block[0] = 0x00;  // palVersion 0x300
  block[1] = 0x03;
  // A full table needs both bytes: 256 is stored as 00 01.
  block[2] = static_cast<uint8_t>(count & 0xFF);  // palNumEntries
  block[3] = static_cast<uint8_t>(count >> 8);
  uint8_t* entries = block + 4;
  for (uint32_t i = 0; i < count; ++i) {
    entries[i * 4 + 0] = table[i * 3 + 0];
    entries[i * 4 + 1] = table[i * 3 + 1];
    entries[i * 4 + 2] = table[i * 3 + 2];
    entries[i * 4 + 3] = NoCollapseFlag;
  }
}
