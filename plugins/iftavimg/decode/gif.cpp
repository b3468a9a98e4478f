// GIF through giflib: the first frame, its lines decoded straight into an
// 8-bit bitmap of the logical screen's size, with the frame's colour table
// (its own, or the global one). The frame's transparent colour is black, as
// premultiplied; the part of the screen that the frame leaves uncovered is
// transparent too (black), and the part of the frame past the screen is
// clipped, as a viewer shows the first frame.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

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
  // The bitmap is the logical screen, as a viewer shows it: a frame that
  // reaches past it is clipped. A screen of no size (some writers leave it
  // 0) is taken to be the frame's extent.
  const int64_t width = gif->SWidth > 0 ? gif->SWidth : int64_t{frame.Left} + frame.Width;
  const int64_t height = gif->SHeight > 0 ? gif->SHeight : int64_t{frame.Top} + frame.Height;
  Status started = dib.Start(width, height, 8);
  if (started != Status::Ok) return started;

  // Every index a frame's codes can give has an entry; those past the
  // colour table show black.
  uint32_t colors[256] = {};
  for (int i = 0; i < map->ColorCount && i < 256; ++i)
    colors[i] = uint32_t{map->Colors[i].Red} << 16 | uint32_t{map->Colors[i].Green} << 8 | map->Colors[i].Blue;
  if (transparent >= 0) colors[transparent] = 0;

  // Interlaced frames store every eighth line from 0, every eighth from 4,
  // every fourth from 2, then every second from 1.
  static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
  const bool fits = frame.Left + int64_t{frame.Width} <= width && frame.Top + int64_t{frame.Height} <= height;
  const bool covers = fits && frame.Left == 0 && frame.Top == 0 && frame.Width == width && frame.Height == height;
  // A clipped frame's lines pass through one scratch line.
  std::unique_ptr<uint8_t[]> scratch(fits ? nullptr : new (std::nothrow) uint8_t[frame.Width]);
  if (!fits && scratch == nullptr) return Status::NoMemory;
  const size_t visible = frame.Left >= width ? 0 : static_cast<size_t>(std::min<int64_t>(frame.Width, width - frame.Left));
  bool used[256] = {};
  for (int pass = 0; pass < (frame.Interlace ? 4 : 1); ++pass)
    for (int y = frame.Interlace ? start[pass] : 0; y < frame.Height; y += frame.Interlace ? step[pass] : 1) {
      const bool shown = frame.Top + int64_t{y} < height;
      uint8_t* line = fits ? dib.Row(frame.Top + y) + frame.Left : scratch.get();
      if (DGifGetLine(gif, line, frame.Width) == GIF_ERROR) return Status::Broken;
      if (!fits && shown && visible > 0) std::memcpy(dib.Row(frame.Top + y) + frame.Left, line, visible);
      if (!covers && shown)
        for (size_t x = 0; x < visible; ++x) used[line[x]] = true;
    }

  // The screen outside the frame is transparent, as a viewer shows it
  // before later frames paint it: black, in an entry that no visible pixel
  // of the frame uses (the transparent one where there is one).
  if (!covers) {
    int clear = transparent;
    for (int i = 0; clear < 0 && i < 256; ++i)
      if (!used[i]) clear = i;
    for (int i = 0; clear < 0 && i < 256; ++i)
      if (colors[i] == 0) clear = i;
    if (clear < 0) clear = 0;  // all 256 colours in view, none black: entry 0 keeps its colour
    if (!used[clear]) colors[clear] = 0;
    const int64_t top = frame.Top, bottom = std::min<int64_t>(height, top + frame.Height);
    const int64_t left = std::min<int64_t>(width, frame.Left), right = left + static_cast<int64_t>(visible);
    for (int64_t y = 0; y < height; ++y) {
      uint8_t* row = dib.Row(y);
      if (y < top || y >= bottom) {
        std::memset(row, clear, static_cast<size_t>(width));
        continue;
      }
      std::memset(row, clear, static_cast<size_t>(left));
      std::memset(row + right, clear, static_cast<size_t>(width - right));
    }
  }
  dib.SetColors(colors, 256);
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
