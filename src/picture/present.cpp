// Putting a decoded picture onto a host screen: palette, drawing, window.
#include "picture/present.h"

#include <cstdint>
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
  int32_t lines = StretchDIBits(screen->memoryDC, screen->drawX, screen->drawY, header.width, rows, 0, 0, header.width,
                                rows, bitsBytes, reinterpret_cast<const BITMAPINFO*>(infoBytes), DIB_RGB_COLORS,
                                SRCCOPY);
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
