// HEIF through libheif: the primary image of a HEIC (HEVC, libde265) or an
// AVIF (AV1, dav1d) still picture, with its alpha and its rotation and
// mirror applied, 10 and 12 bits brought down to 8. The library converts
// its decoded YUV frame into interleaved RGB(A), which is copied into the
// bitmap's rows blue first. Both decoders run on the calling thread.
#include <libheif/heif.h>

#include <new>

#include "iftavimg/decode/dib_builder.h"

namespace picture {
namespace {

struct HeifContextOwner {
  heif_context* context = heif_context_alloc();
  ~HeifContextOwner() {
    if (context != nullptr) heif_context_free(context);
  }
};
struct HeifHandleOwner {
  heif_image_handle* handle = nullptr;
  ~HeifHandleOwner() {
    if (handle != nullptr) heif_image_handle_release(handle);
  }
};
struct HeifImageOwner {
  heif_image* image = nullptr;
  ~HeifImageOwner() {
    if (image != nullptr) heif_image_release(image);
  }
};
struct HeifOptionsOwner {
  heif_decoding_options* options = heif_decoding_options_alloc();
  ~HeifOptionsOwner() {
    if (options != nullptr) heif_decoding_options_free(options);
  }
};

Status FromHeifError(const heif_error& error) {
  switch (error.code) {
    case heif_error_Ok: return Status::Ok;
    case heif_error_Memory_allocation_error: return Status::NoMemory;
    // A brand, codec or item kind that is not read here (an image
    // sequence without a still picture, a codec left out of this build).
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature: return Status::UnknownFormat;
    default: return Status::Broken;
  }
}

}  // namespace

void SetUpLibraries() { heif_init(nullptr); }
void ReleaseLibraries() { heif_deinit(); }

bool LooksLikeHeif(const uint8_t* head, size_t length) {
  if (length < 16 || Be32(head + 4) != 0x66747970u) return false;  // "ftyp"
  uint32_t boxSize = Be32(head);
  if (boxSize < 16 || boxSize > length) boxSize = static_cast<uint32_t>(length < 64 ? length : 64);
  static const char* const brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                       "mif1", "msf1", "avif", "avis"};
  // The major brand, then the compatible ones (after the minor version).
  for (uint32_t at = 8; at + 4 <= boxSize; at += at == 8 ? 8 : 4) {
    for (const char* brand : brands) {
      if (head[at] == brand[0] && head[at + 1] == brand[1] && head[at + 2] == brand[2] && head[at + 3] == brand[3])
        return true;
    }
  }
  return false;
}

namespace {

Status DecodeHeifPicture(const uint8_t* bytes, size_t length, DibBuilder& dib) {
  HeifContextOwner context;
  HeifOptionsOwner options;
  if (context.context == nullptr || options.options == nullptr) return Status::NoMemory;
  // Pictures beyond what the bitmap can hold are refused by its size check;
  // the library's own limit would refuse them as broken.
  heif_context_set_maximum_image_size_limit(context.context, 65535);
  heif_error error = heif_context_read_from_memory_without_copy(context.context, bytes, length, nullptr);
  if (error.code != heif_error_Ok) return FromHeifError(error);
  HeifHandleOwner handle;
  error = heif_context_get_primary_image_handle(context.context, &handle.handle);
  if (error.code != heif_error_Ok) return FromHeifError(error);

  const bool alpha = heif_image_handle_has_alpha_channel(handle.handle) != 0;
  // The library would take its frames before the bitmap's size is checked:
  // a picture whose bitmap cannot be had is refused before decoding.
  uint64_t width = static_cast<uint64_t>(heif_image_handle_get_width(handle.handle));
  uint64_t height = static_cast<uint64_t>(heif_image_handle_get_height(handle.handle));
  if (width == 0 || height == 0) return Status::Broken;
  if (DibStride(width, alpha ? 32 : 24) * height > 0x7FFFFFFFu) return Status::NoMemory;
  // The handle's size is the picture's after its rotation and mirror, the
  // size of the image decoded below.
  if (dib.headerOnly()) return dib.Start(static_cast<int64_t>(width), static_cast<int64_t>(height), alpha ? 32 : 24);
  options.options->ignore_transformations = 0;  // rotation and mirror applied
  options.options->convert_hdr_to_8bit = 1;
  HeifImageOwner image;
  error = heif_decode_image(handle.handle, &image.image, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.options);
  if (error.code != heif_error_Ok) return FromHeifError(error);
  if (heif_image_get_bits_per_pixel_range(image.image, heif_channel_interleaved) != 8) return Status::UnknownFormat;
  int imageWidth = heif_image_get_width(image.image, heif_channel_interleaved);
  int imageHeight = heif_image_get_height(image.image, heif_channel_interleaved);
  int sourceStride = 0;
  const uint8_t* source = heif_image_get_plane_readonly(image.image, heif_channel_interleaved, &sourceStride);
  // Coded data of another size than the file's header gives is damage:
  // the bitmap is the size that GetPictureInfo reads from the header.
  if (source == nullptr || imageWidth <= 0 || imageHeight <= 0 || static_cast<uint64_t>(imageWidth) != width ||
      static_cast<uint64_t>(imageHeight) != height)
    return Status::Broken;

  TrueColorRows finish;
  finish.premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle.handle) != 0;
  Status started = dib.Start(imageWidth, imageHeight, alpha ? 32 : 24, false, false, finish);
  if (started != Status::Ok) return started;
  const size_t channels = alpha ? 4 : 3;
  for (int y = 0; y < imageHeight; ++y) {
    const uint8_t* from = source + static_cast<size_t>(y) * static_cast<size_t>(sourceStride);
    uint8_t* to = dib.Row(y);
    for (int x = 0; x < imageWidth; ++x, from += channels, to += channels) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      if (alpha) to[3] = from[3];
    }
    if (alpha) dib.FinishRow(y);
  }
  return dib.Complete();
}

}  // namespace

// The library's C++ containers throw std::bad_alloc when memory runs out
// (this file alone is built with exceptions); nothing of it escapes.
Status DecodeHeif(const uint8_t* bytes, size_t length, DibBuilder& dib) {
  try {
    return DecodeHeifPicture(bytes, length, dib);
  } catch (const std::bad_alloc&) {
    return Status::NoMemory;
  } catch (...) {
    return Status::Broken;
  }
}

}  // namespace picture
