// The picture benchmark's native baseline for HEIC, AVIF and JPEG XL: a
// 32-bit (i386) Linux process, as the plug-in is a 32-bit one, decoding
// with Debian's own builds of the same libraries from memory into a freshly
// mapped picture, as GetPicture does: libheif (libde265 for HEVC, its AV1
// decoder for AVIF) into interleaved RGB(A), then BGR(A) rows; libjxl
// without a thread runner, its rows handed to a callback that writes BGR(A).
// One line per file: the median of five decodes, in milliseconds.
//   native_modern_decode FILE...
#include <jxl/decode.h>
#include <libheif/heif.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "native_baseline.h"

namespace {

void DecodeHeif(const std::string& file) {
  heif_context* context = heif_context_alloc();
  if (heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code != heif_error_Ok)
    Fail("HEIF file");
  heif_image_handle* handle = nullptr;
  if (heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok) Fail("HEIF image");
  bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
  heif_decoding_options* options = heif_decoding_options_alloc();
  options->convert_hdr_to_8bit = 1;
  heif_image* image = nullptr;
  if (heif_decode_image(handle, &image, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options)
          .code != heif_error_Ok)
    Fail("HEIF decode");
  int width = heif_image_get_width(image, heif_channel_interleaved);
  int height = heif_image_get_height(image, heif_channel_interleaved);
  int sourceStride = 0;
  const uint8_t* source = heif_image_get_plane_readonly(image, heif_channel_interleaved, &sourceStride);
  size_t channels = alpha ? 4 : 3, stride = Stride(width, channels);
  FreshBlock block(stride * height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = source + static_cast<size_t>(y) * sourceStride;
    uint8_t* to = block.bytes + (height - 1 - y) * stride;
    for (int x = 0; x < width; ++x, from += channels, to += channels) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      if (alpha) to[3] = from[3];
    }
  }
  heif_image_release(image);
  heif_decoding_options_free(options);
  heif_image_handle_release(handle);
  heif_context_free(context);
}

struct JxlRows {
  unsigned char* bytes;
  size_t stride, height, channels;
};

void WriteJxlPixels(void* opaque, size_t x, size_t y, size_t count, const void* pixels) {
  const JxlRows& rows = *static_cast<const JxlRows*>(opaque);
  const uint8_t* from = static_cast<const uint8_t*>(pixels);
  uint8_t* to = rows.bytes + (rows.height - 1 - y) * rows.stride + x * rows.channels;
  for (size_t i = 0; i < count; ++i, from += rows.channels, to += rows.channels) {
    to[0] = from[2];
    to[1] = from[1];
    to[2] = from[0];
    if (rows.channels == 4) to[3] = from[3];
  }
}

void DecodeJxl(const std::string& file) {
  JxlDecoder* decoder = JxlDecoderCreate(nullptr);
  JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
  JxlDecoderSetInput(decoder, reinterpret_cast<const uint8_t*>(file.data()), file.size());
  JxlDecoderCloseInput(decoder);
  JxlBasicInfo info{};
  FreshBlock* block = nullptr;
  JxlRows rows{};
  for (;;) {
    JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
    if (status == JXL_DEC_BASIC_INFO) {
      JxlDecoderGetBasicInfo(decoder, &info);
      rows.channels = info.alpha_bits > 0 ? 4 : 3;
      rows.stride = Stride(info.xsize, rows.channels);
      rows.height = info.ysize;
      block = new FreshBlock(rows.stride * rows.height);
      rows.bytes = block->bytes;
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      JxlPixelFormat format{static_cast<uint32_t>(rows.channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
      if (JxlDecoderSetImageOutCallback(decoder, &format, WriteJxlPixels, &rows) != JXL_DEC_SUCCESS)
        Fail("JPEG XL output");
    } else if (status == JXL_DEC_FULL_IMAGE) {
      break;
    } else {
      Fail("JPEG XL decode");
    }
  }
  delete block;
  JxlDecoderDestroy(decoder);
}

DecodeFile Choose(const std::string& extension) { return extension == "jxl" ? DecodeJxl : DecodeHeif; }

}  // namespace

int main(int argc, char** argv) { return TimeEveryFile(argc, argv, Choose); }
