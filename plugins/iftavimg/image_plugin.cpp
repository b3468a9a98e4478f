// iftavimg.spi: an image plug-in for PNG, JPEG, BMP, GIF, TGA, PSD and
// binary PNM pictures. Pictures come back as two local memory handles: a
// BITMAPINFOHEADER with its colour table, and bottom-up rows (see
// picture_decode.h for the choice of 8, 24 or 32 bits per pixel).
#include <windows.h>

#include "iftavimg/picture_decode.h"
#include "iftavimg/picture_info.h"
#include "susie_plugin.h"
#include "shared/plugin_io.h"

#define PLUGIN_EXPORT extern "C" __declspec(dllexport)

using namespace shipped;

static_assert(sizeof(picture::DibHeader) == sizeof(BITMAPINFOHEADER), "bitmap header layout");

namespace {

// Number 0, 1, then a pattern and a description per format.
const char* const InfoTexts[] = {
    "00IN",
    "Tavrospi image plug-in (stb_image)",
    "*.png", "PNG",
    "*.jpg;*.jpeg;*.jpe;*.jfif", "JPEG",
    "*.bmp;*.dib", "BMP",
    "*.gif", "GIF (first frame)",
    "*.tga", "TGA",
    "*.psd", "PSD (composite image)",
    "*.pnm;*.pgm;*.ppm", "PNM (binary PGM and PPM)",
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

// Decodes the call's source and plans its bitmap.
int DecodeSource(const char* source, int32_t length, unsigned flags, picture::RgbaPicture& decoded,
                 picture::DibPlan& plan) {
  SourceBytes input;
  if (int opened = input.Open(source, length, flags)) return opened;
  if (int decodedResult = FromStatus(picture::Decode(input.data(), input.size(), decoded))) return decodedResult;
  return picture::PlanDib(decoded, plan) ? SpiOk : SpiNoMemory;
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
    picture::RgbaPicture decoded;
    picture::DibPlan plan;
    if (int result = DecodeSource(source, length, flags, decoded, plan)) return result;
    *info = PictureInfo{};
    info->width = plan.width;
    info->height = plan.height;
    info->colorDepth = static_cast<int16_t>(plan.bitCount);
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
    picture::RgbaPicture decoded;
    picture::DibPlan plan;
    if (int result = DecodeSource(source, length, flags, decoded, plan)) return result;

    LocalOwner infoBlock(LocalAlloc(LMEM_MOVEABLE, plan.infoSize));
    LocalOwner bitsBlock(LocalAlloc(LMEM_MOVEABLE, plan.bitsSize));
    if (!infoBlock || !bitsBlock) return SpiNoMemory;
    auto* infoBytes = static_cast<uint8_t*>(LocalLock(infoBlock.get()));
    auto* bitsBytes = static_cast<uint8_t*>(LocalLock(bitsBlock.get()));
    if (infoBytes == nullptr || bitsBytes == nullptr) return SpiMemoryError;  // the owners unlock what was locked
    picture::WriteDib(decoded, plan, infoBytes, bitsBytes);
    LocalUnlock(infoBlock.get());
    LocalUnlock(bitsBlock.get());

    if (progress != nullptr && progress(1, 1, userData) != 0) return SpiAborted;
    *info = infoBlock.release();
    *bits = bitsBlock.release();
    return SpiOk;
  });
}

// The same picture, at full size.
PLUGIN_EXPORT int __stdcall GetPreview(const char* source, int32_t length, unsigned flags, HLOCAL* info,
                                       HLOCAL* bits, PluginProgress progress, int32_t userData) {
  return GetPicture(source, length, flags, info, bits, progress, userData);
}
