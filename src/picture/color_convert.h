// Colour tables as bytes: a decoded picture's colour table (entries blue,
// green, red, reserved), the host's palette table (entries red, green,
// blue), the screen's colour table (entries blue, green, red, 0) and the
// logical palette block built from the palette table. No platform call, so
// that it also builds natively for the sanitizers and the fuzzer.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t PaletteTableEntries = 256;  // the host's table: 768 bytes
constexpr size_t LogicalPaletteBlockBytes = 2048;

// An entry count of the host's (paletteCount) taken within 0 to 256: a count
// outside is the nearer bound, so nothing is read or written past the
// palette table, the screen's colour table or the logical palette block.
uint32_t ClampPaletteCount(int32_t count);

// Palette table entry i becomes red, green, blue of colour-table entry i,
// for i below count (taken as at most 256); the reserved bytes are dropped.
// Reads count x 4 bytes of colors, writes count x 3 bytes of table.
void ConvertColorTable(uint8_t* table, const uint8_t* colors, uint32_t count);

// The screen's colour-table entry i becomes blue, green, red, 0 of palette
// table entry i, for i below count (taken as at most 256).
void FillScreenColorTable(uint8_t* colorTable, const uint8_t* table, uint32_t count);

// Fills a logical palette block of LogicalPaletteBlockBytes: version 0x300
// and the entry count (16-bit little-endian each), then per entry red,
// green, blue and the no-collapse flag 4, for count (at most 256) entries of
// the palette table.
void FillLogicalPalette(uint8_t* block, const uint8_t* table, uint32_t count);
