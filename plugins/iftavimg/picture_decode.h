// The image plug-in's byte-level work, with no Win32 call: recognising a
// picture by its first bytes, decoding it (stb_image), and laying it out as
// a device-independent bitmap (header, colour table, bottom-up rows).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace picture {

enum class Format { None, Png, Jpeg, Bmp, Gif, Psd, Pnm, Tga };

// Decides by content only, from the first `length` bytes (the plug-in passes
// a 2048-byte head). TGA, which has no signature, is tried last.
Format SniffFormat(const uint8_t* head, size_t length);

enum class Status { Ok, UnknownFormat, Broken, NoMemory };

// A decoded picture: top-down rows of red, green, blue, alpha bytes, with
// colours premultiplied by alpha (a pixel as it looks over black).
struct RgbaPicture {
  int width = 0;
  int height = 0;
  bool hasTransparency = false;  // some pixel's alpha is below 255
  std::unique_ptr<uint8_t, void (*)(uint8_t*)> pixels{nullptr, nullptr};
};

// Sniffs, then decodes the first frame (GIF) or the composite image (PSD).
Status Decode(const uint8_t* bytes, size_t length, RgbaPicture& picture);

// The 40-byte header of a device-independent bitmap, field for field the
// Win32 BITMAPINFOHEADER.
struct DibHeader {
  uint32_t size;
  int32_t width;
  int32_t height;  // positive: rows bottom-up
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;  // 0: uncompressed
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;
  uint32_t clrImportant;
};
static_assert(sizeof(DibHeader) == 40, "bitmap header size");

// How a picture is laid out: 8 bits per pixel with a colour table when it
// has at most 256 distinct colours; otherwise 24, or 32 (blue, green, red,
// premultiplied alpha) when it has transparency.
struct DibPlan {
  int32_t width = 0, height = 0;
  uint16_t bitCount = 0;
  uint32_t colorCount = 0;  // entries of the colour table (8-bit only)
  uint32_t colors[256] = {};  // 0x00RRGGBB, in order of first appearance from the top-left
  uint32_t stride = 0;        // bytes per row, a multiple of 4
  uint32_t infoSize = 0;      // header plus colour table
  uint32_t bitsSize = 0;      // stride * height
};

// False when the layout would not fit in 2 GB.
bool PlanDib(const RgbaPicture& picture, DibPlan& plan);
// Writes the header and colour table into `info` (plan.infoSize bytes) and
// the rows into `bits` (plan.bitsSize bytes).
void WriteDib(const RgbaPicture& picture, const DibPlan& plan, uint8_t* info, uint8_t* bits);

}  // namespace picture
