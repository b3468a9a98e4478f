/*
 * Gives tests a screen to draw on and string storage to write into, with ways to read both back.
 * TestScreen owns a window and a memory DC with a top-down bitmap, and record_ carries their
 * handles, the colour table and the view size. Colours go in and out as 0xRRGGBB, while 24-bit
 * pixels are stored blue first; in palette mode a pixel is an index into the DC's colour table.
 * TestVariable sets its storage between guard bytes, so that writes just outside it show.
 */
#include "support/host_screen.h"

#include <algorithm>
#include <cstring>

namespace {

// GWLP_USERDATA of a screen window: the counter of its WM_ERASEBKGND messages.
LRESULT CALLBACK ScreenWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) {
    // The slot is zero until the constructor stores &erases_, so messages sent during
    // CreateWindowA are not counted.
    if (auto* erases = reinterpret_cast<int*>(GetWindowLongPtrA(window, GWLP_USERDATA))) ++*erases;
    // Nonzero means the background is erased, so the window's pixels stay as they were.
    return 1;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// CS_OWNDC is a style of the class, not of a window, hence two classes. Each is registered once
// per process, on first use.
const char* ScreenWindowClass(bool ownDC) {
  static bool registered[2] = {false, false};
  const char* name = ownDC ? "TavrospiTestScreenOwnDC" : "TavrospiTestScreen";
  if (!registered[ownDC]) {
    WNDCLASSA windowClass{};
    windowClass.style = ownDC ? CS_OWNDC : 0;
    windowClass.lpfnWndProc = ScreenWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = name;
    RegisterClassA(&windowClass);
    registered[ownDC] = true;
  }
  return name;
}

}  // namespace

TestScreen::TestScreen(int width, int height, bool paletteMode, bool windowOwnsDC)
    : width_(width), height_(height), paletteMode_(paletteMode) {
  // CreateWindowA takes the outer size, so the extra leaves room for the frame and caption.
  window_ = CreateWindowA(ScreenWindowClass(windowOwnsDC), "screen", WS_OVERLAPPEDWINDOW, 0, 0, width + 16,
                          height + 40, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  // The window now points into this object, which must stay at its address until DestroyWindow.
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&erases_));
  HDC windowDC = GetDC(window_);
  memoryDC_ = CreateCompatibleDC(windowDC);
  ReleaseDC(window_, windowDC);

  // A grey ramp: index 5 shows as 0x050505 until the DC's table is changed.
  for (int i = 0; i < 256; ++i) colorTable_[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
  } info{};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = width;
  info.header.biHeight = -height;  // top-down, so row y is at bits + y * stride
  info.header.biPlanes = 1;
  info.header.biBitCount = paletteMode ? 8 : 24;
  info.header.biClrUsed = paletteMode ? 256 : 0;
  std::memcpy(info.colors, colorTable_, sizeof colorTable_);
  void* bits = nullptr;
  section_ = CreateDIBSection(memoryDC_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  bits_ = static_cast<uint8_t*>(bits);
  // The old bitmap is kept because the section cannot be deleted while selected; the destructor
  // puts it back first. bits_ is valid only as long as section_.
  previousBitmap_ = SelectObject(memoryDC_, section_);
  originalPalette_ = static_cast<HPALETTE>(GetCurrentObject(memoryDC_, OBJ_PAL));

  record_.paletteMode = paletteMode ? 1 : 0;
  record_.memoryDC = memoryDC_;
  record_.colorTable = colorTable_;
  record_.palette = nullptr;
  record_.previousPalette = nullptr;
  record_.paletteCount = paletteMode ? 256 : 0;
  record_.window = window_;
  record_.screenMode = 0;
  record_.autoRedraw = 0;
  record_.viewWidth = width;
  record_.viewHeight = height;
  record_.viewX = 0;
  record_.viewY = 0;
  record_.drawX = 0;
  record_.drawY = 0;
  Fill(0x000000);
}

TestScreen::~TestScreen() {
  // A palette left in record_ is owned here. It has to be deselected before it can be deleted.
  if (record_.palette != nullptr) {
    SelectPalette(memoryDC_, record_.previousPalette, TRUE);
    DeleteObject(record_.palette);
  }
  SelectObject(memoryDC_, previousBitmap_);
  DeleteObject(section_);
  DeleteDC(memoryDC_);
  DestroyWindow(window_);
}

uint32_t TestScreen::Pixel(int x, int y) const {
  // GDI may batch drawing calls; without the flush, bits_ could miss the latest ones.
  GdiFlush();
  if (paletteMode_) {
    RGBQUAD colors[256];
    // Reads the table from the DC, not colorTable_, so the result follows changes made to the
    // bitmap's own table.
    GetDIBColorTable(memoryDC_, 0, 256, colors);
    const RGBQUAD& c = colors[Index(x, y)];
    return (uint32_t(c.rgbRed) << 16) | (uint32_t(c.rgbGreen) << 8) | c.rgbBlue;
  }
  // Rows are padded to 4 bytes: a width of 5 takes 15 bytes and a stride of 16.
  int stride = (width_ * 3 + 3) & ~3;
  const uint8_t* p = bits_ + y * stride + x * 3;
  return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// Meaningful in palette mode only, as the stride counts one byte per pixel. Coordinates are not
// checked.
uint8_t TestScreen::Index(int x, int y) const {
  GdiFlush();
  int stride = (width_ + 3) & ~3;
  return bits_[y * stride + x];
}

void TestScreen::Fill(uint32_t rgb) {
  GdiFlush();
  if (paletteMode_) {
    // Only the low byte counts here, as an index: 0x123456 fills with 0x56.
    std::memset(bits_, static_cast<int>(rgb & 0xFF), ((width_ + 3) & ~3) * height_);
    return;
  }
  int stride = (width_ * 3 + 3) & ~3;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      uint8_t* p = bits_ + y * stride + x * 3;
      p[0] = rgb & 0xFF;
      p[1] = (rgb >> 8) & 0xFF;
      p[2] = (rgb >> 16) & 0xFF;
    }
}

// Shows the window without activating it, then clears the update region so that later invalidation
// can be told apart.
void TestScreen::ShowWindow() {
  ::ShowWindow(window_, SW_SHOWNOACTIVATE);
  UpdateWindow(window_);
  ValidateWindow();
}

uint32_t TestScreen::WindowPixel(int x, int y) const {
  HDC dc = GetDC(window_);
  COLORREF color = GetPixel(dc, x, y);
  ReleaseDC(window_, dc);
  return (uint32_t(GetRValue(color)) << 16) | (uint32_t(GetGValue(color)) << 8) | GetBValue(color);
}

// Paints directly, leaving the update region and the erase counter alone.
void TestScreen::FillWindow(uint32_t rgb) {
  HDC dc = GetDC(window_);
  RECT client;
  GetClientRect(window_, &client);
  HBRUSH brush = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  ReleaseDC(window_, dc);
}

bool TestScreen::WindowInvalidated() const { return GetUpdateRect(window_, nullptr, FALSE) != 0; }

bool TestScreen::WindowErasePending() {
  int before = erases_;
  RECT update;
  // TRUE makes the call send WM_ERASEBKGND if an erase is due, which ScreenWindowProc counts.
  // Asking thus uses up the pending erase, unlike WindowInvalidated, which passes FALSE.
  GetUpdateRect(window_, &update, TRUE);
  return erases_ != before;
}

void TestScreen::ValidateWindow() { ValidateRect(window_, nullptr); }

// Without CS_OWNDC, GetDC hands out a DC with default attributes, so a palette selected through an
// earlier DC shows only when the window owns its DC.
HPALETTE TestScreen::WindowPalette() const {
  HDC dc = GetDC(window_);
  auto palette = static_cast<HPALETTE>(GetCurrentObject(dc, OBJ_PAL));
  ReleaseDC(window_, dc);
  return palette;
}

// Each element takes four bytes per unit of length: 3 elements of length 10 make 120 bytes. A
// negative length gives no storage, but record_ keeps it as passed.
TestVariable::TestVariable(int elements, int16_t elementLength)
    : storageSize_(elements * std::max<int>(elementLength, 0) * 4),
      buffer_(storageSize_ + 2 * GuardBytes, GuardValue) {
  std::memset(buffer_.data() + GuardBytes, FillValue, storageSize_);
  record_.valueType = 0;
  record_.elementLength = elementLength;
  record_.data = reinterpret_cast<char*>(buffer_.data() + GuardBytes);
}

std::string TestVariable::Element(int i) const {
  size_t capacity = static_cast<size_t>(std::max<int>(record_.elementLength, 0)) * 4;
  const char* start = reinterpret_cast<const char*>(storage()) + i * capacity;
  // strnlen stops at the element's end, so a completely filled element needs no terminating zero.
  return std::string(start, strnlen(start, capacity));
}

bool TestVariable::GuardsIntact() const {
  for (size_t i = 0; i < GuardBytes; ++i)
    if (buffer_[i] != GuardValue || buffer_[GuardBytes + storageSize_ + i] != GuardValue) return false;
  return true;
}

PaletteTable MarkedPaletteTable() {
  PaletteTable table;
  // Only the third value varies, so an entry found elsewhere tells its index: entry 5 is 0x11,
  // 0x22, 5.
  for (int i = 0; i < 256; ++i) table.entries[i] = PaletteEntryRgb{0x11, 0x22, BYTE(i)};
  return table;
}
