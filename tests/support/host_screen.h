// Host-side records as a script host builds them: a screen with a real
// window (under Xvfb), a memory DC holding a DIB section whose pixels can be
// read back, and a colour table; a string variable with guard bytes around
// its storage; a palette table.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_records.h"

class TestScreen {
 public:
  // A 24-bit screen, or in palette mode an 8-bit one indexed through the
  // colour table (which starts as a grey ramp). windowOwnsDC: the window's
  // class has CS_OWNDC, so what is selected into the window's device
  // context stays there from one GetDC to the next.
  TestScreen(int width, int height, bool paletteMode = false, bool windowOwnsDC = false);
  ~TestScreen();
  TestScreen(const TestScreen&) = delete;
  TestScreen& operator=(const TestScreen&) = delete;

  HostScreen* record() { return &record_; }
  HostScreen& operator*() { return record_; }
  HostScreen* operator->() { return &record_; }

  int width() const { return width_; }
  int height() const { return height_; }
  // The pixel at (x, y) from the top-left as 0xRRGGBB (through the DIB
  // section's own colour table in palette mode).
  uint32_t Pixel(int x, int y) const;
  // In palette mode: the index stored at (x, y).
  uint8_t Index(int x, int y) const;
  void Fill(uint32_t rgb);
  // The memory DC's own palette, selected before any picture.
  HPALETTE originalPalette() const { return originalPalette_; }
  RGBQUAD* colorTable() { return colorTable_; }

  // Shows the window without activating it and leaves it with nothing to
  // repaint, so that what is copied to it can be read back.
  void ShowWindow();
  // The window's client pixel at (x, y) as 0xRRGGBB.
  uint32_t WindowPixel(int x, int y) const;
  void FillWindow(uint32_t rgb);
  // True when part of the window awaits repainting.
  bool WindowInvalidated() const;
  // True when the window's update region asks for its background to be
  // erased (the window receives WM_ERASEBKGND on asking).
  bool WindowErasePending();
  // Empties the window's update region.
  void ValidateWindow();
  // The palette selected into the window's device context.
  HPALETTE WindowPalette() const;

 private:
  int width_, height_;
  bool paletteMode_;
  HostScreen record_{};
  HWND window_ = nullptr;
  HDC memoryDC_ = nullptr;
  HBITMAP section_ = nullptr;
  HGDIOBJ previousBitmap_ = nullptr;
  HPALETTE originalPalette_ = nullptr;
  uint8_t* bits_ = nullptr;
  int erases_ = 0;  // WM_ERASEBKGND messages the window received
  RGBQUAD colorTable_[256];
};

// A string-array variable of `elements` elements of elementLength x 4 bytes,
// with guard bytes before and after the storage.
class TestVariable {
 public:
  static constexpr size_t GuardBytes = 64;
  static constexpr uint8_t GuardValue = 0xA5;
  static constexpr uint8_t FillValue = 0xCC;

  TestVariable(int elements, int16_t elementLength);
  HostVariable* record() { return &record_; }
  HostVariable* operator->() { return &record_; }
  // Element i as a string (up to its NUL, within the element).
  std::string Element(int i) const;
  // The raw bytes of the storage.
  const uint8_t* storage() const { return buffer_.data() + GuardBytes; }
  size_t storageSize() const { return storageSize_; }
  bool GuardsIntact() const;

 private:
  HostVariable record_{};
  size_t storageSize_;
  std::vector<uint8_t> buffer_;
};

// A palette table filled with a marker pattern, to see what was written.
PaletteTable MarkedPaletteTable();
