// WebP through libwebp: lossy, lossless and with alpha, decoded straight
// into the bitmap's rows, bottom-up, blue first; alpha comes premultiplied
// from the library. Lossless pictures have their colours counted. Of an
// animation, the first frame as a viewer shows it: composed on the canvas
// by the demuxer's animation decoder (the canvas starts transparent, the
// background colour being a hint that viewers do not follow).
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "iftavimg/decode/dib_builder.h"

namespace picture {
namespace {

struct AnimationDecoder {
  WebPAnimDecoder* decoder;
  ~AnimationDecoder() { WebPAnimDecoderDelete(decoder); }
};

// Whether the first frame's bitstream is lossless (the chunks are only
// parsed here, nothing decoded).
bool FirstFrameIsLossless(const WebPData& data) {
  WebPDemuxer* demuxer = WebPDemux(&data);
  if (demuxer == nullptr) return false;
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demuxer, 1, &frame)) {
    WebPDemuxDelete(demuxer);
    return false;
  }
  WebPBitstreamFeatures features;
  bool lossless = WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) == VP8_STATUS_OK &&
                  features.format == 2;
  WebPDemuxReleaseIterator(&frame);
  WebPDemuxDelete(demuxer);
  return lossless;
}

// The bitmap is had first, at the canvas size that the file's header
// gives: the decoder then takes two canvases of its own (the frame being
// composed and the one before it).
Status DecodeAnimation(const uint8_t* bytes, size_t length, const WebPBitstreamFeatures& features, DibBuilder& dib) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return Status::Broken;
  options.color_mode = MODE_bgrA;
  options.use_threads = 0;
  const WebPData data = {bytes, length};
  TrueColorRows finish;
  finish.premultiplied = true;
  finish.countColors = FirstFrameIsLossless(data);
  Status started = dib.Start(features.width, features.height, 32, false, false, finish);
  if (started != Status::Ok) return started;
  // Null for a damaged or cut file, and when the canvases cannot be had.
  AnimationDecoder animation{WebPAnimDecoderNew(&data, &options)};
  if (animation.decoder == nullptr) return Status::Broken;
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(animation.decoder, &info) || info.frame_count == 0 ||
      info.canvas_width != static_cast<uint32_t>(dib.width()) ||
      info.canvas_height != static_cast<uint32_t>(dib.height()))
    return Status::Broken;
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(animation.decoder, &canvas, &timestamp)) return Status::Broken;
  const size_t rowBytes = static_cast<size_t>(info.canvas_width) * 4;  // within the bitmap's checked stride
  for (int64_t y = 0; y < dib.height(); ++y) {
    std::memcpy(dib.Row(y), canvas + static_cast<size_t>(y) * rowBytes, rowBytes);
    dib.FinishRow(y);
  }
  return dib.Complete();
}

}  // namespace

Status DecodeWebp(const uint8_t* bytes, size_t length, DibBuilder& dib) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return Status::Broken;
  VP8StatusCode found = WebPGetFeatures(bytes, length, &config.input);
  if (found == VP8_STATUS_NOT_ENOUGH_DATA) return Status::Broken;
  if (found == VP8_STATUS_UNSUPPORTED_FEATURE) return Status::UnknownFormat;
  if (found != VP8_STATUS_OK) return Status::Broken;
  const WebPBitstreamFeatures& features = config.input;
  if (features.has_animation) return DecodeAnimation(bytes, length, features, dib);
  const bool alpha = features.has_alpha != 0;
  TrueColorRows finish;
  finish.premultiplied = true;
  finish.countColors = features.format == 2;  // lossless
  Status started = dib.Start(features.width, features.height, alpha ? 32 : 24, false, false, finish);
  if (started != Status::Ok) return started;

  // The library writes its top row first; with `flip` it starts at the
  // buffer's last row and steps back, which is the bitmap's order.
  config.output.colorspace = alpha ? MODE_bgrA : MODE_BGR;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = dib.Row(dib.height() - 1);
  config.output.u.RGBA.stride = static_cast<int>(dib.stride());
  config.output.u.RGBA.size = dib.stride() * static_cast<size_t>(dib.height());
  config.options.flip = 1;
  VP8StatusCode decoded = WebPDecode(bytes, length, &config);
  WebPFreeDecBuffer(&config.output);
  if (decoded == VP8_STATUS_OUT_OF_MEMORY) return Status::NoMemory;
  if (decoded == VP8_STATUS_UNSUPPORTED_FEATURE) return Status::UnknownFormat;
  if (decoded != VP8_STATUS_OK) return Status::Broken;
  if (alpha || finish.countColors) dib.FinishAllRows();
  return dib.Complete();
}

}  // namespace picture
