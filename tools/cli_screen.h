// The CLI's own drawing screen, built as a script host builds one: a
// message-only window (it needs no display, so the CLI runs under Wine with
// or without one), a memory DC holding a DIB section (24-bit, or 8-bit
// indexed through the screen's colour table in palette mode), and the
// HostScreen record that points at them. The host keeps the last logical
// palette that the DLL made and deletes it with the screen.
#pragma once
#include <windows.h>

#include <string>

#include "tavrospi.h"  // HostScreen and the other host records
#include "common/desktop_owners.h"

// An object selected into a DC; the one it replaced goes back on the way out.
class SelectedObject {
 public:
  SelectedObject() = default;
  void Select(HDC dc, HGDIOBJ object) {
    dc_ = dc;
    previous_ = SelectObject(dc, object);
  }
  ~SelectedObject() {
    if (dc_ != nullptr) SelectObject(dc_, previous_);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

 private:
  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// The logical palette that the DLL left in the screen record (the last one
// it made): deselected and deleted with the screen.
class ScreenPalette {
 public:
  explicit ScreenPalette(HostScreen& record) : record_(record) {}
  ~ScreenPalette() {
    if (record_.palette == nullptr) return;
    SelectPalette(record_.memoryDC, record_.previousPalette, TRUE);
    DeleteObject(record_.palette);
  }
  ScreenPalette(const ScreenPalette&) = delete;
  ScreenPalette& operator=(const ScreenPalette&) = delete;

 private:
  HostScreen& record_;
};

class CliScreen {
 public:
  // Starts black (in palette mode: index 0 of a grey ramp). The window is
  // never shown and autoRedraw is 0: pictures go to the memory DC only.
  CliScreen(int width, int height, bool paletteMode);
  CliScreen(const CliScreen&) = delete;
  CliScreen& operator=(const CliScreen&) = delete;

  // False when a window, DC or DIB section could not be made.
  bool ready() const { return bits_ != nullptr; }
  HostScreen* record() { return &record_; }
  void DrawAt(int x, int y) {
    record_.drawX = x;
    record_.drawY = y;
  }
  int width() const { return width_; }
  int height() const { return height_; }
  bool paletteMode() const { return paletteMode_; }

  // The screen's pixels as top-down rows of red, green, blue (in palette
  // mode through the DIB section's current colour table).
  std::string RgbRows() const;

 private:
  int width_, height_;
  bool paletteMode_;
  HostScreen record_{};
  RGBQUAD colorTable_[256];
  uint8_t* bits_ = nullptr;
  // Released in the reverse order: palette, selection, section, DC, window.
  WindowOwner window_;
  MemoryDcOwner memoryDC_;
  BitmapOwner section_;
  SelectedObject selectedSection_;
  ScreenPalette palette_{record_};
};

// Writes top-down RGB rows as a PNG file; false when it cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::string& rgbRows);
