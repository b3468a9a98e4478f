// JPEG XL through libjxl: lossy and lossless, with alpha, its orientation
// applied; of an animation the first frame, composed. The library hands
// out its pixels a stretch of a row at a time, which go straight into the
// bitmap's rows blue first: no picture-sized buffer besides the bitmap and
// the decoder's own frame. It decodes on the calling thread.
#include <jxl/decode.h>

#include <new>

#include "iftavimg/decode/dib_builder.h"

namespace picture {
namespace {

struct JxlDecoderOwner {
  JxlDecoder* decoder = JxlDecoderCreate(nullptr);
  ~JxlDecoderOwner() {
    if (decoder != nullptr) JxlDecoderDestroy(decoder);
  }
};

struct RowWriter {
  DibBuilder* dib;
  bool alpha;
};

void WritePixels(void* opaque, size_t x, size_t y, size_t count, const void* pixels) {
  const RowWriter& writer = *static_cast<const RowWriter*>(opaque);
  const size_t channels = writer.alpha ? 4 : 3;
  const uint8_t* from = static_cast<const uint8_t*>(pixels);
  uint8_t* to = writer.dib->Row(static_cast<int64_t>(y)) + x * channels;
  for (size_t i = 0; i < count; ++i, from += channels, to += channels) {
    to[0] = from[2];
    to[1] = from[1];
    to[2] = from[0];
    if (writer.alpha) to[3] = from[3];
  }
}

}  // namespace

bool LooksLikeJxl(const uint8_t* head, size_t length) {
  JxlSignature signature = JxlSignatureCheck(head, length);
  return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

namespace {

Status DecodeJxlPicture(const uint8_t* bytes, size_t length, DibBuilder& dib) {
  JxlDecoderOwner owner;
  JxlDecoder* decoder = owner.decoder;
  if (decoder == nullptr) return Status::NoMemory;
  if (JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
          JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(decoder, bytes, length) != JXL_DEC_SUCCESS)
    return Status::Broken;
  JxlDecoderCloseInput(decoder);
  JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE);

  JxlBasicInfo info{};
  RowWriter writer{&dib, false};
  for (;;) {
    switch (JxlDecoderProcessInput(decoder)) {
      case JXL_DEC_BASIC_INFO: {
        if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS) return Status::Broken;
        // The sizes are those before the orientation, which turns 5 to 8 a quarter.
        uint64_t width = info.orientation > JXL_ORIENT_ROTATE_180 ? info.ysize : info.xsize;
        uint64_t height = info.orientation > JXL_ORIENT_ROTATE_180 ? info.xsize : info.ysize;
        writer.alpha = info.alpha_bits > 0;
        Status started = dib.Start(static_cast<int64_t>(width), static_cast<int64_t>(height), writer.alpha ? 32 : 24);
        if (started != Status::Ok) return started;
        break;
      }
      case JXL_DEC_COLOR_ENCODING: {
        // Lossy pictures are stored in the library's own colour space and
        // come out in their original one when it has a name (sRGB, as a
        // rule); one given by an ICC profile would come out linear: ask for
        // sRGB then, the bitmap's.
        JxlColorEncoding original;
        if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &original) !=
            JXL_DEC_SUCCESS) {
          JxlColorEncoding srgb{};
          srgb.color_space = JXL_COLOR_SPACE_RGB;
          srgb.white_point = JXL_WHITE_POINT_D65;
          srgb.primaries = JXL_PRIMARIES_SRGB;
          srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
          srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
          JxlDecoderSetPreferredColorProfile(decoder, &srgb);
        }
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        JxlPixelFormat format{writer.alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        if (JxlDecoderSetImageOutCallback(decoder, &format, WritePixels, &writer) != JXL_DEC_SUCCESS)
          return Status::Broken;
        break;
      }
      case JXL_DEC_FULL_IMAGE:  // the first frame
        if (writer.alpha) dib.FinishAllRows();
        return dib.Complete();
      case JXL_DEC_NEED_MORE_INPUT:  // all of it was given: cut short
      case JXL_DEC_SUCCESS:          // ended without a frame
      case JXL_DEC_ERROR:
        return Status::Broken;
      default:
        return Status::Broken;
    }
  }
}

}  // namespace

// The library's C++ containers throw std::bad_alloc when memory runs out
// (this file alone is built with exceptions); nothing of it escapes.
Status DecodeJxl(const uint8_t* bytes, size_t length, DibBuilder& dib) {
  try {
    return DecodeJxlPicture(bytes, length, dib);
  } catch (const std::bad_alloc&) {
    return Status::NoMemory;
  } catch (...) {
    return Status::Broken;
  }
}

}  // namespace picture
