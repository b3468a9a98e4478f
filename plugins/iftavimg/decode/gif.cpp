// GIF through giflib: the first frame, its lines decoded straight into an
// 8-bit bitmap of the logical screen's size, with the frame's colour table
// (its own, or the global one). The frame's transparent colour is black, as
// premultiplied; the part of the screen that the frame leaves uncovered
// shows that colour, or the screen's background colour when the frame has
// no transparent one.
#include <gif_lib.h>

#include <cstring>

#include "iftavimg/decode/dib_builder.h"

namespace picture {
namespace {

struct GifInput {
  const uint8_t* bytes;
  size_t length;
  size_t at;
};

int ReadGifBytes(GifFileType* gif, GifByteType* to, int count) {
  auto* input = static_cast<GifInput*>(gif->UserData);
  size_t left = input->length - input->at;
  size_t taken = count < 0 ? 0 : static_cast<size_t>(count) < left ? static_cast<size_t>(count) : left;
  std::memcpy(to, input->bytes + input->at, taken);
  input->at += taken;
  return static_cast<int>(taken);
}

struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    if (gif != nullptr) DGifCloseFile(gif, nullptr);
  }
};

Status DecodeFirstFrame(GifFileType* gif, DibBuilder& dib) {
  int transparent = -1;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return Status::Broken;
    if (record == TERMINATE_RECORD_TYPE) return Status::Broken;  // no frame at all
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return Status::Broken;
      // Graphic control: its flags and transparent index apply to the next frame.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
        transparent = block[1] & 1 ? block[4] : -1;
      while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return Status::Broken;
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) return Status::Broken;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return Status::Broken;
    break;
  }
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (map == nullptr || frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) return Status::Broken;
  int64_t width = gif->SWidth > frame.Left + frame.Width ? gif->SWidth : int64_t{frame.Left} + frame.Width;
  int64_t height = gif->SHeight > frame.Top + frame.Height ? gif->SHeight : int64_t{frame.Top} + frame.Height;
  Status started = dib.Start(width, height, 8);
  if (started != Status::Ok) return started;

  // Every index a frame's codes can give has an entry; those past the
  // colour table show black.
  uint32_t colors[256] = {};
  for (int i = 0; i < map->ColorCount && i < 256; ++i)
    colors[i] = uint32_t{map->Colors[i].Red} << 16 | uint32_t{map->Colors[i].Green} << 8 | map->Colors[i].Blue;
  if (transparent >= 0) colors[transparent] = 0;
  dib.SetColors(colors, 256);
  if (width != frame.Width || height != frame.Height) {
    uint8_t background = static_cast<uint8_t>(transparent >= 0 ? transparent : gif->SBackGroundColor);
    for (int64_t y = 0; y < height; ++y) std::memset(dib.Row(y), background, static_cast<size_t>(width));
  }

  // Interlaced frames store every eighth line from 0, every eighth from 4,
  // every fourth from 2, then every second from 1.
  static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
  for (int pass = 0; pass < (frame.Interlace ? 4 : 1); ++pass)
    for (int y = frame.Interlace ? start[pass] : 0; y < frame.Height; y += frame.Interlace ? step[pass] : 1)
      if (DGifGetLine(gif, dib.Row(frame.Top + y) + frame.Left, frame.Width) == GIF_ERROR) return Status::Broken;
  return dib.Complete();
}

}  // namespace

Status DecodeGif(const uint8_t* bytes, size_t length, DibBuilder& dib) {
  GifInput input{bytes, length, 0};
  int error = 0;
  GifCloser file{DGifOpen(&input, ReadGifBytes, &error)};
  if (file.gif == nullptr) return error == D_GIF_ERR_NOT_ENOUGH_MEM ? Status::NoMemory : Status::Broken;
  Status status = DecodeFirstFrame(file.gif, dib);
  // giflib's calls all fail alike; its error code tells memory from damage.
  if (status == Status::Broken && file.gif->Error == D_GIF_ERR_NOT_ENOUGH_MEM) return Status::NoMemory;
  return status;
}

}  // namespace picture
