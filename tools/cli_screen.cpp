/*
 * Builds an off-screen drawing surface and turns its pixels into RGB rows that can be saved as
 * PNG. The constructor makes window, memory DC and DIB section in turn, then fills the host record
 * with pointers to them. Drawing through that record lands in the section's memory, which RgbRows
 * reads directly and WritePng can store.
 */
#include "cli_screen.h"

#include <cstring>

#include "stb_image_write.h"

namespace {

// Registers the class once; after a failed registration the next call tries again.
const char* ScreenWindowClass() {
  static const char* const name = "TavrospiCliScreen";
  static bool registered = false;
  if (!registered) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = name;
    registered = RegisterClassA(&windowClass) != 0;
  }
  return name;
}

// DIB rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes take 15, rounded up to 16.
int Stride(int width, int bytesPerPixel) { return (width * bytesPerPixel + 3) & ~3; }

}  // namespace

// Each early return leaves bits_ null, which is how ready() reports the failure.
CliScreen::CliScreen(int width, int height, bool paletteMode)
    : width_(width), height_(height), paletteMode_(paletteMode) {
  window_.reset(CreateWindowA(ScreenWindowClass(), "tavrospi screen", 0, 0, 0, width, height, HWND_MESSAGE, nullptr,
                              GetModuleHandleA(nullptr), nullptr));
  memoryDC_.reset(CreateCompatibleDC(nullptr));
  if (!window_ || !memoryDC_) return;

  for (int i = 0; i < 256; ++i) colorTable_[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  // BITMAPINFO itself has room for one colour only, so this layout adds space for all 256.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
  } info{};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = width;
  info.header.biHeight = -height;  // top-down rows
  info.header.biPlanes = 1;
  info.header.biBitCount = paletteMode ? 8 : 24;
  info.header.biClrUsed = paletteMode ? 256 : 0;
  std::memcpy(info.colors, colorTable_, sizeof colorTable_);
  void* bits = nullptr;
  section_.reset(
      CreateDIBSection(memoryDC_.get(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!section_ || bits == nullptr) return;
  // The section must be selected for drawing on the DC to reach it, and for GetDIBColorTable to
  // find its colours.
  selectedSection_.Select(memoryDC_.get(), section_.get());
  bits_ = static_cast<uint8_t*>(bits);
  std::memset(bits_, 0, static_cast<size_t>(Stride(width, paletteMode ? 1 : 3)) * height);

  record_.paletteMode = paletteMode ? 1 : 0;
  record_.memoryDC = memoryDC_.get();
  record_.colorTable = colorTable_;
  record_.paletteCount = paletteMode ? 256 : 0;
  record_.window = window_.get();
  record_.screenMode = 0;
  record_.autoRedraw = 0;
  record_.viewWidth = width;
  record_.viewHeight = height;
}

std::string CliScreen::RgbRows() const {
  // GDI may still hold batched drawing calls; they must finish before the pixels are read from
  // memory.
  GdiFlush();
  std::string rows(static_cast<size_t>(width_) * height_ * 3, '\0');
  RGBQUAD colors[256];
  // Read from the DC rather than from colorTable_, because the section has its own copy, which can
  // change after creation.
  if (paletteMode_) GetDIBColorTable(memoryDC_.get(), 0, 256, colors);
  int stride = Stride(width_, paletteMode_ ? 1 : 3);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* row = bits_ + static_cast<size_t>(y) * stride;
    char* out = &rows[static_cast<size_t>(y) * width_ * 3];
    for (int x = 0; x < width_; ++x, out += 3) {
      if (paletteMode_) {
        const RGBQUAD& c = colors[row[x]];
        out[0] = static_cast<char>(c.rgbRed), out[1] = static_cast<char>(c.rgbGreen), out[2] = static_cast<char>(c.rgbBlue);
      } else {
        const uint8_t* p = row + x * 3;  // blue, green, red
        out[0] = static_cast<char>(p[2]), out[1] = static_cast<char>(p[1]), out[2] = static_cast<char>(p[0]);
      }
    }
  }
  return rows;
}

// Rows must be packed without padding, width * 3 bytes apart, as RgbRows returns them.
bool WritePng(const std::string& path, int width, int height, const std::string& rgbRows) {
  return stbi_write_png(path.c_str(), width, height, 3, rgbRows.data(), width * 3) != 0;
}
