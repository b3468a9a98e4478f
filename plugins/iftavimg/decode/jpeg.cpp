// JPEG through libjpeg-turbo's libjpeg interface: baseline, progressive and
// arithmetic-coded pictures of 8-bit samples (other kinds are not read),
// grey (an 8-bit bitmap with grey levels), RGB as blue-green-red rows
// written straight into the bitmap, CMYK and YCCK converted to RGB row by
// row, and the EXIF orientation applied so that the picture comes out
// upright. Its row-level interface lets every case write into the bitmap
// itself, with at most one scratch row.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "iftavimg/decode/dib_builder.h"
#include "iftavimg/decode/exif.h"

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace picture {
namespace {

struct JpegError {
  jpeg_error_mgr manager;  // first, so that the library's pointer is ours too
  std::jmp_buf jump;
  Status status;  // what the failure means to the caller
};

// Kinds of JPEG that this build of the library does not decode (12-bit
// samples, the lossless and hierarchical processes, odd sampling or colour
// conversions): the file is sound, the plug-in just does not read it.
bool IsKindNotRead(int code) {
  switch (code) {
    case JERR_BAD_PRECISION:
    case JERR_SOF_UNSUPPORTED:
    case JERR_NOT_COMPILED:
    case JERR_ARITH_NOTIMPL:
    case JERR_CCIR601_NOTIMPL:
    case JERR_FRACT_SAMPLE_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void FailJpeg(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  const int code = info->err->msg_code;
  error->status = code == JERR_OUT_OF_MEMORY ? Status::NoMemory : IsKindNotRead(code) ? Status::UnknownFormat
                                                                                      : Status::Broken;
  std::longjmp(error->jump, 1);
}

// Warnings are tolerated (damaged data decodes as other pixels), except
// that the data ran out: the library would fill the rest of a cut file in
// grey and call it a picture.
void NoteJpegMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  if (info->err->msg_code == JWRN_JPEG_EOF) FailJpeg(info);
  ++info->err->num_warnings;
}

void SayNothing(j_common_ptr) {}

// Where source pixel (x, y) of a w x h picture lands, for EXIF orientations
// 1 to 8 (5 to 8 swap the sides).
void Orient(int orientation, JDIMENSION w, JDIMENSION h, JDIMENSION x, JDIMENSION y, JDIMENSION& dx, JDIMENSION& dy) {
  switch (orientation) {
    case 2: dx = w - 1 - x, dy = y; break;
    case 3: dx = w - 1 - x, dy = h - 1 - y; break;
    case 4: dx = x, dy = h - 1 - y; break;
    case 5: dx = y, dy = x; break;
    case 6: dx = h - 1 - y, dy = x; break;
    case 7: dx = h - 1 - y, dy = w - 1 - x; break;
    case 8: dx = y, dy = w - 1 - x; break;
    default: dx = x, dy = y; break;
  }
}

// CMYK samples to blue, green, red, in place. Adobe's writers store the
// inks inverted (255: no ink), and mark the file so.
void CmykToBgr(JSAMPROW row, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x) {
    const JSAMPLE* cmyk = row + 4 * x;
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    JSAMPLE* bgr = row + 3 * x;
    bgr[0] = static_cast<JSAMPLE>((y * k + 127) / 255);
    bgr[1] = static_cast<JSAMPLE>((m * k + 127) / 255);
    bgr[2] = static_cast<JSAMPLE>((c * k + 127) / 255);
  }
}

void ReverseRow(uint8_t* row, JDIMENSION width, int pixelBytes) {
  for (JDIMENSION left = 0, right = width - 1; left < right; ++left, --right)
    for (int c = 0; c < pixelBytes; ++c) {
      uint8_t swap = row[left * pixelBytes + c];
      row[left * pixelBytes + c] = row[right * pixelBytes + c];
      row[right * pixelBytes + c] = swap;
    }
}

int FindOrientation(j_decompress_ptr info) {
  for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 1) continue;
    int orientation = ExifOrientation(marker->data, marker->data_length);
    if (orientation != 0) return orientation;
  }
  return 1;
}

// Holds no object with a destructor: the library's failures jump out of it.
Status DecodeWithLibrary(jpeg_decompress_struct& info, JpegError& error, const uint8_t* bytes, size_t length,
                         DibBuilder& dib) {
  if (setjmp(error.jump)) return error.status;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(length));
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return Status::Broken;

  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  info.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_calc_output_dimensions(&info);
  const JDIMENSION width = info.output_width, height = info.output_height;
  const int orientation = FindOrientation(&info);
  const bool sideways = orientation >= 5;
  const int pixelBytes = grey ? 1 : 3;
  // The bitmap comes first: its size is checked before the library
  // allocates working memory for a picture of that size.
  Status started = dib.Start(sideways ? height : width, sideways ? width : height, grey ? 8 : 24);
  if (started != Status::Ok) return started;
  if (grey) dib.SetGreyLevels(256);
  jpeg_start_decompress(&info);

  if (!cmyk && !sideways) {
    // Straight into the bitmap's rows, several at a time as the library
    // prefers; rows run bottom-up for orientations 3 and 4.
    const bool flipped = orientation == 3 || orientation == 4;
    JSAMPARRAY rows = static_cast<JSAMPARRAY>(
        (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, height * sizeof(JSAMPROW)));
    for (JDIMENSION y = 0; y < height; ++y) rows[y] = dib.Row(flipped ? height - 1 - y : y);
    // The memory source never suspends: a call that gives no row has failed.
    while (info.output_scanline < height)
      if (jpeg_read_scanlines(&info, rows + info.output_scanline, height - info.output_scanline) == 0)
        return Status::Broken;
    if (orientation == 2 || orientation == 3)
      for (JDIMENSION y = 0; y < height; ++y) ReverseRow(rows[y], width, pixelBytes);
  } else {
    JSAMPARRAY scratch = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                   width * info.output_components, 1);
    const bool inverted = info.saw_Adobe_marker;
    while (info.output_scanline < height) {
      JDIMENSION y = info.output_scanline;
      if (jpeg_read_scanlines(&info, scratch, 1) != 1) return Status::Broken;
      if (cmyk) CmykToBgr(scratch[0], width, inverted);
      for (JDIMENSION x = 0; x < width; ++x) {
        JDIMENSION dx, dy;
        Orient(orientation, width, height, x, y, dx, dy);
        std::memcpy(dib.Row(dy) + static_cast<size_t>(dx) * pixelBytes,
                    scratch[0] + static_cast<size_t>(x) * pixelBytes, pixelBytes);
      }
    }
  }
  jpeg_finish_decompress(&info);
  return Status::Ok;
}

}  // namespace

Status DecodeJpeg(const uint8_t* bytes, size_t length, DibBuilder& dib) {
  jpeg_decompress_struct info;
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = FailJpeg;
  error.manager.emit_message = NoteJpegMessage;
  error.manager.output_message = SayNothing;
  Status status = DecodeWithLibrary(info, error, bytes, length, dib);
  jpeg_destroy_decompress(&info);
  return status == Status::Ok ? dib.Complete() : status;
}

}  // namespace picture
