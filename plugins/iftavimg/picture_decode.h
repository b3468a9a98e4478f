// The image plug-in's byte-level work, with no Win32 call: recognising a
// picture by its first bytes, reading its header alone, and decoding it
// straight into the two parts of a device-independent bitmap, the picture
// information (header and colour table) and the pixel rows, whose block
// the caller provides.
#pragma once
#include <cstddef>
#include <cstdint>

namespace picture {

enum class Format { None, Png, Jpeg, Bmp, Gif, Webp, Psd, Pnm, Tga, Heif, Jxl };

// Decides by content only, from the first `length` bytes (the plug-in passes
// a 2048-byte head). TGA, which has no signature, is tried last.
Format SniffFormat(const uint8_t* head, size_t length);

enum class Status {
  Ok,
  UnknownFormat,  // not a picture of ours, or a kind of one that is not read (a grey PSD)
  Broken,         // damaged or cut short
  NoMemory,       // a block cannot be had, or the bitmap would not fit in 2 GB
};

// The block that receives the pixel rows: the plug-in's local memory, or
// plain memory natively. It owns what it hands out until the caller takes
// the block, and frees it when a decode fails.
class BitsStore {
 public:
  // A block of `size` bytes; null when it cannot be had. Asked once per decode.
  virtual uint8_t* Allocate(size_t size) = 0;
  // The same block cut to `size` bytes, no more than before, its first
  // `size` bytes kept; null when it cannot be had.
  virtual uint8_t* Shrink(size_t size) = 0;

 protected:
  ~BitsStore() = default;
};

// A 40-byte BITMAPINFOHEADER and up to 256 colour-table entries.
constexpr size_t MaxInfoBytes = 40 + 256 * 4;

// A decoded picture. The bitmap is bottom-up (a positive height) unless the
// source was a top-down BMP; it has 1, 4, 8, 16 (BMP), 24 or 32 bits per
// pixel. 32-bit pixels are blue, green, red and alpha, the colours
// premultiplied by alpha (a pixel as it looks over black); a picture with
// no pixel below full opacity comes back as 24-bit instead. Pictures of 256
// colours or fewer come back as 8-bit (BMP: at their own depth).
struct DecodedPicture {
  uint8_t info[MaxInfoBytes];
  size_t infoSize = 0;
  uint8_t* bits = nullptr;  // the store's block
  size_t bitsSize = 0;
};

// What the libraries set up once per load (the HEVC decoder's tables), and
// give back when the plug-in is freed.
void SetUpLibraries();
void ReleaseLibraries();

// Sniffs, then decodes the first frame (GIF, JPEG XL), the composite image
// (PSD) or the primary image (HEIF: HEIC and AVIF).
Status Decode(const uint8_t* bytes, size_t length, BitsStore& store, DecodedPicture& picture);

// What a picture's header tells of the bitmap that Decode gives: its width
// and height exactly (the EXIF or JPEG XL orientation applied, a GIF's
// logical screen, an animated WebP's canvas), and its depth before the
// pixels are seen: a true-colour picture that Decode turns into 8 bits (256
// colours or fewer, counted) or into 24 (an alpha channel that is opaque
// throughout) reads here as 24 or 32.
struct PictureHeader {
  int32_t width = 0;
  int32_t height = 0;  // positive, whichever way the rows run
  int bitCount = 0;
};

// Sniffs, then reads only as far as each format's header (each decoder's
// own first steps): a header cut short or damaged is Broken, a kind not
// read UnknownFormat, as Decode says; faults further on show only in Decode.
Status ReadInfo(const uint8_t* bytes, size_t length, PictureHeader& header);

}  // namespace picture
