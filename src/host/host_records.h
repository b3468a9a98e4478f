// The host's records as they cross the export boundary. The byte offsets are
// the host's; the library touches no field that is not named here.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

// A drawing screen of the host (slot 1 of ImageLoad and ArcImageLoad).
struct HostScreen {
  uint8_t hostOwned0[12];
  int32_t paletteMode;        // 12: nonzero: pixels are indexed through colorTable
  HDC memoryDC;               // 16: off-screen picture that pictures are drawn into
  uint8_t hostOwned20[16];
  RGBQUAD* colorTable;        // 36: colour table, entries blue, green, red, 0
  HPALETTE palette;           // 40: the screen's logical palette, 0 when none
  HPALETTE previousPalette;   // 44: what memoryDC held before palette was selected
  int32_t paletteCount;       // 48: palette entries in use
  HWND window;                // 52: the screen's window
  uint8_t hostOwned56[12];
  int32_t screenMode;         // 68: 2: nothing is copied to the window
  uint8_t hostOwned72[6];
  int16_t autoRedraw;         // 78: nonzero: the window is updated right after drawing
  int32_t viewWidth;          // 80: size of the area copied to the window
  int32_t viewHeight;         // 84
  uint8_t hostOwned88[4];
  int32_t viewX;              // 92: start of that area in the picture
  int32_t viewY;              // 96
  uint8_t hostOwned100[8];
  int32_t drawX;              // 108: where a loaded picture's top-left corner goes
  int32_t drawY;              // 112
};

// A script variable (slot 1 of GetArcStr and GetSpiInfo).
struct HostVariable {
  uint16_t valueType;         // 0: kind code; the library writes 2 (string)
  uint8_t hostOwned2[4];
  int16_t elementLength;      // 6: one element's length in 4-byte units
  uint8_t hostOwned8[8];
  char* data;                 // 16: the variable's storage; element i at i * elementLength * 4
};

constexpr uint16_t HostValueTypeString = 2;

// 256 entries of red, green, blue (slot 4 of ImageLoad and ArcImageLoad).
struct PaletteEntryRgb {
  uint8_t red, green, blue;
};
struct PaletteTable {
  PaletteEntryRgb entries[256];
};

static_assert(offsetof(HostScreen, paletteMode) == 12, "host layout");
static_assert(offsetof(HostScreen, memoryDC) == 16, "host layout");
static_assert(offsetof(HostScreen, colorTable) == 36, "host layout");
static_assert(offsetof(HostScreen, palette) == 40, "host layout");
static_assert(offsetof(HostScreen, previousPalette) == 44, "host layout");
static_assert(offsetof(HostScreen, paletteCount) == 48, "host layout");
static_assert(offsetof(HostScreen, window) == 52, "host layout");
static_assert(offsetof(HostScreen, screenMode) == 68, "host layout");
static_assert(offsetof(HostScreen, autoRedraw) == 78, "host layout");
static_assert(offsetof(HostScreen, viewWidth) == 80, "host layout");
static_assert(offsetof(HostScreen, viewHeight) == 84, "host layout");
static_assert(offsetof(HostScreen, viewX) == 92, "host layout");
static_assert(offsetof(HostScreen, viewY) == 96, "host layout");
static_assert(offsetof(HostScreen, drawX) == 108, "host layout");
static_assert(offsetof(HostScreen, drawY) == 112, "host layout");
static_assert(offsetof(HostVariable, elementLength) == 6, "host layout");
static_assert(offsetof(HostVariable, data) == 16, "host layout");
static_assert(sizeof(PaletteTable) == 768, "host layout");

// Bytes that one element of the variable holds; 0 when elementLength is below 1.
inline size_t HostElementCapacity(const HostVariable& variable) {
  return variable.elementLength > 0 ? static_cast<size_t>(variable.elementLength) * 4 : 0;
}

// Writes text into the variable's storage at byteOffset as a string: at most
// `capacity` bytes, cut to fit with its NUL; nothing at all when capacity is 0.
void WriteHostText(char* destination, size_t capacity, const char* text);
