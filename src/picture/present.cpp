// Putting a decoded picture onto a host screen: palette, drawing, window.
#include "picture/present.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "host/failure_reason.h"
#include "loader/selection.h"
#include "picture/color_convert.h"
#include "picture/picture_layout.h"

namespace {

uint8_t* Bytes(PaletteTable* table) { return &table->entries[0].red; }

// Replaces the screen's logical palette by one of `count` entries of the
// table (and in palette mode rewrites the screen's colour table). The old
// palette is deselected before it is deleted: the DC's own palette goes
// back in first, so previousPalette keeps naming that same palette.
void ApplyPalette(HostScreen* screen, uint32_t count, PaletteTable* table) {
  if (screen->palette != nullptr) {
    SelectPalette(screen->memoryDC, screen->previousPalette, TRUE);
    DeleteObject(screen->palette);
  }
  if (screen->paletteMode != 0) {
    FillScreenColorTable(reinterpret_cast<uint8_t*>(screen->colorTable), Bytes(table), count);
    SetDIBColorTable(screen->memoryDC, 0, count, screen->colorTable);
  }
  // The scratch block lives on the stack: it cannot fail to be had.
  alignas(LOGPALETTE) uint8_t block[LogicalPaletteBlockBytes];
  FillLogicalPalette(block, Bytes(table), count);
  screen->palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(block));
  screen->previousPalette = SelectPalette(screen->memoryDC, screen->palette, TRUE);
  screen->paletteCount = static_cast<int32_t>(count);
}

// Copies the screen's view area to a device context of its window, with
// the screen's palette realised there for the copy (also when screenMode 2
// suppresses the copy itself).
void BlitScreenToWindow(HDC windowDC, const HostScreen* screen) {
  std::optional<SelectedPalette> selected;
  if (screen->palette != nullptr) {
    selected.emplace(windowDC, screen->palette, FALSE);
    RealizePalette(windowDC);
  }
  if (screen->screenMode != 2)
    BitBlt(windowDC, 0, 0, screen->viewWidth, screen->viewHeight, screen->memoryDC, screen->viewX, screen->viewY,
           SRCCOPY);
}

void RefreshWindow(const HostScreen* screen) {
  // A screen without a window is drawn into its memory DC only: a device
  // context of window 0 would be the whole desktop's.
  if (screen->autoRedraw == 0 || screen->window == nullptr) return;
  WindowDc windowDC(screen->window);
  BlitScreenToWindow(windowDC.get(), screen);
}

constexpr int32_t NotBanded = INT32_MIN;

// Draws an uncompressed picture of 8 bits per pixel or fewer as bands of
// rows, each handed to the drawing call as a small picture of its own with
// the same colour table. Converting indices to the screen's format, the
// system makes a copy of what it is given in that format: for a whole
// 4096 x 4096 picture 48 MiB, for a band well under a megabyte. Scan lines
// drawn, GDI_ERROR when a band fails, or NotBanded when the picture is
// drawn whole instead (deeper or compressed pictures, a few rows, an
// unusually large header).
int32_t DrawInBands(HostScreen* screen, const uint8_t* info, const PictureHeader& header, int32_t rows,
                    const uint8_t* bits) {
  constexpr uint64_t BandBytes = 256 * 1024;  // of the screen's 32-bit pixels at most
  if (header.compression != BI_RGB || header.bitCount > 8 || header.width <= 0) return NotBanded;
  uint64_t bandRows = BandBytes / (uint64_t{4} * static_cast<uint32_t>(header.width));
  if (bandRows == 0) bandRows = 1;
  if (static_cast<uint64_t>(rows) <= bandRows) return NotBanded;
  uint64_t tableBytes = uint64_t{header.headerSize} + uint64_t{4} * PictureColorCount(header);
  alignas(BITMAPINFOHEADER) uint8_t bandInfo[2048];
  if (tableBytes > sizeof bandInfo) return NotBanded;
  std::memcpy(bandInfo, info, static_cast<size_t>(tableBytes));
  auto* bandHeader = reinterpret_cast<BITMAPINFOHEADER*>(bandInfo);
  const uint64_t stride = (uint64_t{static_cast<uint32_t>(header.width)} * header.bitCount + 31) / 32 * 4;
  const bool topDown = header.height < 0;
  int32_t drawn = 0;
  for (uint64_t top = 0; top < static_cast<uint64_t>(rows); top += bandRows) {
    int32_t count = static_cast<int32_t>(std::min<uint64_t>(bandRows, static_cast<uint64_t>(rows) - top));
    // The band's first stored row: rows are stored from the bottom up
    // unless the picture is top-down.
    uint64_t firstStored = topDown ? top : static_cast<uint64_t>(rows) - top - static_cast<uint64_t>(count);
    bandHeader->biHeight = topDown ? -count : count;
    bandHeader->biSizeImage = 0;
    int32_t lines = StretchDIBits(screen->memoryDC, screen->drawX, screen->drawY + static_cast<int32_t>(top),
                                  header.width, count, 0, 0, header.width, count, bits + firstStored * stride,
                                  reinterpret_cast<const BITMAPINFO*>(bandInfo), DIB_RGB_COLORS, SRCCOPY);
    if (lines == static_cast<int32_t>(GDI_ERROR)) return lines;
    drawn += lines;
  }
  return drawn;
}

}  // namespace

int32_t PresentPicture(HostScreen* screen, PaletteTable* table, LocalOwner info, LocalOwner bits) {
  const uint8_t* infoBytes = info ? static_cast<const uint8_t*>(LocalLock(info.get())) : nullptr;
  const void* bitsBytes = bits ? LocalLock(bits.get()) : nullptr;
  SIZE_T infoSize = infoBytes != nullptr ? LocalSize(info.get()) : 0;
  SIZE_T bitsSize = bitsBytes != nullptr ? LocalSize(bits.get()) : 0;
  // Blocks that do not hold what the header describes are not drawn: the
  // screen stays as it was, and the owners unlock and free both handles.
  // Without a screen or a palette table there is nowhere to draw.
  if (screen == nullptr || table == nullptr) {
    NoteFailure("no %s to draw with", screen == nullptr ? "screen" : "palette table");
    return -1;
  }
  if (!bits || !PictureBlocksHold(infoBytes, infoSize, bitsSize)) {
    NoteFailure("%s GetPicture gave a picture whose blocks do not hold what its header describes",
                DecodingPluginName());
    return -1;
  }

  PictureHeader header = ReadPictureHeader(infoBytes);
  if (header.bitCount <= 8) {
    ConvertColorTable(Bytes(table), infoBytes + PictureColorTableOffset, PictureColorCount(header));
    // The screen keeps its own entry count, not the picture's.
    ApplyPalette(screen, ClampPaletteCount(screen->paletteCount), table);
  }
  // One picture pixel per screen pixel, the top-left corner at the drawing
  // position. A top-down picture (negative height) is drawn with the height's
  // magnitude: the drawing call reads its rows in their stored order itself,
  // whereas a negative height in either rectangle would mirror the picture or
  // move it above the drawing position.
  int32_t rows = header.height >= 0 ? header.height : header.height == INT32_MIN ? INT32_MAX : -header.height;
  int32_t lines = DrawInBands(screen, infoBytes, header, rows, static_cast<const uint8_t*>(bitsBytes));
  if (lines == NotBanded)
    lines = StretchDIBits(screen->memoryDC, screen->drawX, screen->drawY, header.width, rows, 0, 0, header.width, rows,
                          bitsBytes, reinterpret_cast<const BITMAPINFO*>(infoBytes), DIB_RGB_COLORS, SRCCOPY);
  if (lines == static_cast<int32_t>(GDI_ERROR)) NoteFailure("the system could not draw the picture");
  RefreshWindow(screen);
  // Invalidating window 0 would invalidate every window on the desktop.
  if (screen->window != nullptr) InvalidateRect(screen->window, nullptr, FALSE);
  LocalUnlock(info.get());
  LocalUnlock(bits.get());
  info.reset();
  bits.reset();
  return lines;
}
