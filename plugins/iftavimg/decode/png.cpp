// PNG through libpng 1.6: rows written by the library straight into the
// bitmap, blue first. Palette and grey pictures without transparency stay
// 8-bit with their own colour table (a palette's transparent entries made
// black, as premultiplied); 16-bit samples are scaled to 8; interlaced
// passes are combined in the bitmap's own rows; other pictures come out as
// 24-bit, or 32-bit with alpha, their colours counted as they arrive.
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "iftavimg/decode/dib_builder.h"

namespace picture {
namespace {

struct PngInput {
  const uint8_t* bytes;
  size_t length;
  size_t at;
  bool noMemory;
  std::jmp_buf jump;
};

[[noreturn]] void FailPng(png_structp png, png_const_charp message) {
  auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
  input->noMemory = message != nullptr && std::strstr(message, "memory") != nullptr;
  std::longjmp(input->jump, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep to, size_t count) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (count > input->length - input->at) png_error(png, "cut short");
  std::memcpy(to, input->bytes + input->at, count);
  input->at += count;
}

// Holds no object with a destructor: the library's failures jump out of it.
Status DecodeWithLibrary(png_structp png, png_infop info, PngInput& input, DibBuilder& dib) {
  if (setjmp(input.jump)) return input.noMemory ? Status::NoMemory : Status::Broken;
  png_set_read_fn(png, &input, ReadPngBytes);
#ifdef TAVROSPI_FUZZING
  // The fuzz build reads past wrong checksums, so mutated chunks get decoded.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

  png_set_scale_16(png);
  int bitCount = 24;
  uint32_t colors[256] = {};
  uint32_t colorCount = 0;
  TrueColorRows finish;
  finish.countColors = true;
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_packing(png);
    bitCount = 8;
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    if (hasTrns) png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
    // Indices past the palette show black rather than read past the table.
    colorCount = 1u << depth;
    for (int i = 0; i < entries && i < 256; ++i) {
      unsigned alpha = i < alphaCount ? alphas[i] : 255;
      colors[i] = uint32_t{Premultiply(palette[i].red, alpha)} << 16 |
                  uint32_t{Premultiply(palette[i].green, alpha)} << 8 | Premultiply(palette[i].blue, alpha);
    }
  } else if (colorType == PNG_COLOR_TYPE_GRAY && !hasTrns) {
    if (depth < 8) png_set_packing(png);
    bitCount = 8;
  } else {
    png_set_bgr(png);
    if (hasTrns) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    bitCount = (colorType & PNG_COLOR_MASK_ALPHA) || hasTrns ? 32 : 24;
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) > DibStride(width, bitCount)) return Status::Broken;

  Status started = dib.Start(width, height, bitCount, false, false, finish);
  if (started != Status::Ok) return started;
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    dib.SetColors(colors, colorCount);
  } else if (bitCount == 8) {
    dib.SetGreyLevels(depth < 8 ? 1u << depth : 256);
  }
  // Each pass combines its pixels into the full rows, so that an interlaced
  // picture needs no rows but the bitmap's.
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, dib.Row(y), nullptr);
      if (passes == 1 && bitCount > 8) dib.FinishRow(y);
    }
  if (passes > 1 && bitCount > 8) dib.FinishAllRows();
  png_read_end(png, nullptr);
  return Status::Ok;
}

}  // namespace

Status DecodePng(const uint8_t* bytes, size_t length, DibBuilder& dib) {
  PngInput input{bytes, length, 0, false, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, FailPng, IgnorePngWarning);
  if (png == nullptr) return Status::NoMemory;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Status::NoMemory;
  }
  Status status = DecodeWithLibrary(png, info, input, dib);
  png_destroy_read_struct(&png, &info, nullptr);
  return status == Status::Ok ? dib.Complete() : status;
}

}  // namespace picture
