// iftavimg.spi: an image plug-in for PNG, JPEG, GIF, WebP, BMP, TGA, PSD,
// PNM, HEIC/HEIF, AVIF and JPEG XL pictures. Pictures come back as two local memory handles: a
// BITMAPINFOHEADER with its colour table, and the rows, which the decoders
// write straight into the second handle's block (see picture_decode.h for
// the bitmaps that come back).
#include <windows.h>

#include <cstring>

#include "iftavimg/picture_decode.h"
#include "iftavimg/picture_info.h"
#include "susie_plugin.h"
#include "shared/plugin_io.h"

#define PLUGIN_EXPORT extern "C" __declspec(dllexport)

using namespace shipped;

namespace {

// Number 0, 1, then a pattern and a description per format.
const char* const InfoTexts[] = {
    "00IN",
    "Tavrospi image plug-in (libjpeg-turbo, libpng, giflib, libwebp, libheif, libde265, dav1d, libjxl)",
    "*.png", "PNG",
    "*.jpg;*.jpeg;*.jpe;*.jfif", "JPEG",
    "*.bmp;*.dib;*.rle", "BMP",
    "*.gif", "GIF (first frame)",
    "*.webp", "WebP",
    "*.tga", "TGA",
    "*.psd", "PSD (composite image)",
    "*.pnm;*.pbm;*.pgm;*.ppm", "PNM (PBM, PGM and PPM)",
    "*.heic;*.heif;*.hif", "HEIC / HEIF (primary image)",
    "*.avif", "AVIF (still image)",
    "*.jxl", "JPEG XL (first frame)",
};

int FromStatus(picture::Status status) {
  switch (status) {
    case picture::Status::Ok: return SpiOk;
    case picture::Status::UnknownFormat: return SpiUnknownFormat;
    case picture::Status::NoMemory: return SpiNoMemory;
    case picture::Status::Broken: break;
  }
  return SpiBrokenData;
}

// The rows' block: a movable local memory block, locked while the decoder
// writes, freed unless the caller takes it.
class LocalBitsStore final : public picture::BitsStore {
 public:
  uint8_t* Allocate(size_t size) override {
    block_.reset(LocalAlloc(LMEM_MOVEABLE, size != 0 ? size : 1));
    return block_ ? static_cast<uint8_t*>(LocalLock(block_.get())) : nullptr;
  }
  uint8_t* Shrink(size_t size) override {
    LocalUnlock(block_.get());
    HLOCAL smaller = LocalReAlloc(block_.get(), size != 0 ? size : 1, LMEM_MOVEABLE);
    if (smaller == nullptr) return nullptr;  // the old block stays with the owner, unlocked
    block_.release();
    block_.reset(smaller);
    return static_cast<uint8_t*>(LocalLock(block_.get()));
  }
  HLOCAL Take() {
    LocalUnlock(block_.get());
    return block_.release();
  }

 private:
  LocalOwner block_;
};

int DecodeSource(const char* source, int32_t length, unsigned flags, LocalBitsStore& store,
                 picture::DecodedPicture& decoded) {
  SourceBytes input;
  if (int opened = input.Open(source, length, flags)) return opened;
  return FromStatus(picture::Decode(input.data(), input.size(), store, decoded));
}

}  // namespace

PLUGIN_EXPORT int __stdcall GetPluginInfo(int number, char* buffer, int size) {
  return AnswerInfo(InfoTexts, sizeof InfoTexts / sizeof InfoTexts[0], number, buffer, size);
}

PLUGIN_EXPORT int __stdcall IsSupported(const char*, void* head) {
  return AnswerIsSupported(head, [](const uint8_t* bytes, size_t length) {
    return picture::SniffFormat(bytes, length) != picture::Format::None;
  });
}

PLUGIN_EXPORT int __stdcall GetPictureInfo(const char* source, int32_t length, unsigned flags, PictureInfo* info) {
  return GuardPluginCall([&] {
    if (info == nullptr) return SpiInternalError;
    SourceBytes input;
    if (int opened = input.Open(source, length, flags)) return opened;
    picture::PictureHeader header;
    if (int result = FromStatus(picture::ReadInfo(input.data(), input.size(), header))) return result;
    *info = PictureInfo{};
    info->width = header.width;
    info->height = header.height;
    info->colorDepth = static_cast<int16_t>(header.bitCount);
    return SpiOk;
  });
}

PLUGIN_EXPORT int __stdcall GetPicture(const char* source, int32_t length, unsigned flags, HLOCAL* info,
                                       HLOCAL* bits, PluginProgress progress, int32_t userData) {
  return GuardPluginCall([&] {
    if (info == nullptr || bits == nullptr) return SpiInternalError;
    *info = nullptr;
    *bits = nullptr;
    if (progress != nullptr && progress(0, 1, userData) != 0) return SpiAborted;
    LocalBitsStore store;
    picture::DecodedPicture decoded;
    if (int result = DecodeSource(source, length, flags, store, decoded)) return result;

    LocalOwner infoBlock(LocalAlloc(LMEM_MOVEABLE, decoded.infoSize));
    if (!infoBlock) return SpiNoMemory;
    void* infoBytes = LocalLock(infoBlock.get());
    if (infoBytes == nullptr) return SpiMemoryError;
    std::memcpy(infoBytes, decoded.info, decoded.infoSize);
    LocalUnlock(infoBlock.get());

    if (progress != nullptr && progress(1, 1, userData) != 0) return SpiAborted;
    *info = infoBlock.release();
    *bits = store.Take();
    return SpiOk;
  });
}

// The same picture, at full size.
PLUGIN_EXPORT int __stdcall GetPreview(const char* source, int32_t length, unsigned flags, HLOCAL* info,
                                       HLOCAL* bits, PluginProgress progress, int32_t userData) {
  return GetPicture(source, length, flags, info, bits, progress, userData);
}
