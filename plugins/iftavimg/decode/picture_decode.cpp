/*
 * Picks a decoder from a picture's leading bytes, then runs it on the whole input. Full decoding
 * and header reading share this one path and differ only in the DibBuilder they pass in: one is
 * built on a bit store and a picture, the other on a header alone. The file's name or extension
 * plays no part.
 */
#include "iftavimg/picture_decode.h"

#include <cstring>

#include "iftavimg/decode/dib_builder.h"

namespace picture {
namespace {

bool StartsWith(const uint8_t* head, size_t length, const char* signature, size_t size) {
  return length >= size && std::memcmp(head, signature, size) == 0;
}

// The length test comes before the reads at 8 to 15, so a short RIFF head is refused without
// reading past it.
bool IsWebp(const uint8_t* head, size_t length) {
  return StartsWith(head, length, "RIFF", 4) && length >= 16 && std::memcmp(head + 8, "WEBPVP8", 7) == 0 &&
         (head[15] == ' ' || head[15] == 'L' || head[15] == 'X');
}

}  // namespace

// The first match wins. TGA has no signature at its start, so its check stays last.
Format SniffFormat(const uint8_t* head, size_t length) {
  if (StartsWith(head, length, "\x89PNG\r\n\x1a\n", 8)) return Format::Png;
  if (StartsWith(head, length, "\xFF\xD8\xFF", 3)) return Format::Jpeg;
  if (StartsWith(head, length, "GIF87a", 6) || StartsWith(head, length, "GIF89a", 6)) return Format::Gif;
  if (IsWebp(head, length)) return Format::Webp;
  // The size is passed in because the signature holds a zero byte, where strlen would stop at 4.
  if (StartsWith(head, length, "8BPS\0\1", 6)) return Format::Psd;
  if (LooksLikeHeif(head, length)) return Format::Heif;
  if (LooksLikeJxl(head, length)) return Format::Jxl;
  if (LooksLikeBmp(head, length)) return Format::Bmp;
  if (LooksLikePnm(head, length)) return Format::Pnm;
  if (LooksLikeTga(head, length)) return Format::Tga;
  return Format::None;
}

namespace {

Status DecodeThrough(const uint8_t* bytes, size_t length, DibBuilder& dib) {
  // Zero-filled and sniffed at full size: a 10-byte file is seen as 2048 bytes, while its decoder
  // still gets length 10.
  uint8_t head[2048] = {};
  std::memcpy(head, bytes, length < sizeof head ? length : sizeof head);
  Format format = SniffFormat(head, sizeof head);
  if (format == Format::None) return Status::UnknownFormat;
  switch (format) {
    case Format::Png: return DecodePng(bytes, length, dib);
    case Format::Jpeg: return DecodeJpeg(bytes, length, dib);
    case Format::Gif: return DecodeGif(bytes, length, dib);
    case Format::Webp: return DecodeWebp(bytes, length, dib);
    case Format::Psd: return DecodePsd(bytes, length, dib);
    case Format::Bmp: return DecodeBmp(bytes, length, dib);
    case Format::Pnm: return DecodePnm(bytes, length, dib);
    case Format::Tga: return DecodeTga(bytes, length, dib);
    case Format::Heif: return DecodeHeif(bytes, length, dib);
    case Format::Jxl: return DecodeJxl(bytes, length, dib);
    case Format::None: break;
  }
  return Status::UnknownFormat;
}

}  // namespace

Status Decode(const uint8_t* bytes, size_t length, BitsStore& store, DecodedPicture& picture) {
  DibBuilder dib(store, picture);
  return DecodeThrough(bytes, length, dib);
}

Status ReadInfo(const uint8_t* bytes, size_t length, PictureHeader& header) {
  header = PictureHeader{};
  DibBuilder dib(header);
  Status status = DecodeThrough(bytes, length, dib);
  // Stopping at the header is success here; other statuses pass through unchanged.
  return status == StoppedAtHeader ? Status::Ok : status;
}

}  // namespace picture
