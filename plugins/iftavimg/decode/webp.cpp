// WebP through libwebp: lossy, lossless and with alpha, decoded straight
// into the bitmap's rows, bottom-up, blue first; alpha comes premultiplied
// from the library. Lossless pictures have their colours counted.
#include <webp/decode.h>

#include "iftavimg/decode/dib_builder.h"

namespace picture {

Status DecodeWebp(const uint8_t* bytes, size_t length, DibBuilder& dib) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return Status::Broken;
  VP8StatusCode found = WebPGetFeatures(bytes, length, &config.input);
  if (found == VP8_STATUS_NOT_ENOUGH_DATA) return Status::Broken;
  if (found == VP8_STATUS_UNSUPPORTED_FEATURE) return Status::UnknownFormat;
  if (found != VP8_STATUS_OK) return Status::Broken;
  const WebPBitstreamFeatures& features = config.input;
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
