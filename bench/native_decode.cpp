// The picture benchmark's native baseline: the same files decoded on Linux
// by Debian's own builds of the best decoders, from memory into a freshly
// allocated picture, as GetPicture does: libjpeg-turbo's TurboJPEG (BGR
// rows, bottom-up), libpng (BGR rows), giflib (the first frame's lines),
// libwebp (BGR), and for BMP the copy of the file's rows. One line per
// file: the median of five decodes, in milliseconds.
//   native_decode FILE...
#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "native_baseline.h"

namespace {

// Fail ends the process, so the handle is destroyed on the successful path alone.
void DecodeJpeg(const std::string& file) {
  tjhandle handle = tjInitDecompress();
  int width, height, subsampling, colourspace;
  auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  if (tjDecompressHeader3(handle, bytes, file.size(), &width, &height, &subsampling, &colourspace) != 0)
    Fail("JPEG header");
  // Rows are padded to four bytes: a row of 5 pixels takes 15 bytes and gets a stride of 16. The
  // decoder must be given this same stride as its pitch, or its rows would drift from the block's
  // layout.
  size_t stride = Stride(width, 3);
  FreshBlock block(stride * height);
  unsigned char* out = block.bytes;
  if (tjDecompress2(handle, bytes, file.size(), out, width, static_cast<int>(stride), height, TJPF_BGR,
                    TJFLAG_BOTTOMUP) != 0)
    Fail("JPEG decode");
  tjDestroy(handle);
}

// A read position in a file that stays in the caller's memory. ReadPng never moves `at` past the
// file's size, so the subtraction that gives the bytes left cannot wrap.
struct PngInput {
  const std::string* file;
  size_t at;
};
void ReadPng(png_structp png, png_bytep to, size_t count) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  // libpng expects the full count or an error. png_error does not return; it jumps to the setjmp
  // in DecodePng.
  if (count > input->file->size() - input->at) png_error(png, "cut");
  std::memcpy(to, input->file->data() + input->at, count);
  input->at += count;
}
void DecodePng(const std::string& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Errors raised by libpng or by ReadPng come back here, so the jump point has to be set before
  // the first read.
  if (setjmp(png_jmpbuf(png))) Fail("PNG decode");
  PngInput input{&file, 0};
  png_set_read_fn(png, &input, ReadPng);
  png_read_info(png, info);
  // The conversions are requested after the header is read and before png_read_update_info, which
  // makes png_get_rowbytes report the size of the converted rows.
  png_set_bgr(png);
  png_set_scale_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  size_t stride = Stride(png_get_rowbytes(png, info), 1);
  FreshBlock block(stride * height);
  unsigned char* out = block.bytes;
  // Rows arrive top first and are stored bottom-up: of 4 rows, row 0 goes to index 3.
  for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, out + (height - 1 - y) * stride, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  (void)width;
}

struct GifInput {
  const std::string* file;
  size_t at;
};
int ReadGif(GifFileType* gif, GifByteType* to, int count) {
  auto* input = static_cast<GifInput*>(gif->UserData);
  // Near the end of the file this hands over what is left: asked for 16 bytes with 10 remaining,
  // it returns 10, and giflib treats the short count as a read error.
  size_t taken = std::min(static_cast<size_t>(count), input->file->size() - input->at);
  std::memcpy(to, input->file->data() + input->at, taken);
  input->at += taken;
  return static_cast<int>(taken);
}
void DecodeGif(const std::string& file) {
  GifInput input{&file, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, ReadGif, &error);
  if (gif == nullptr) Fail("GIF open");
  // Passes over extensions up to the first image descriptor. A file that ends before any image
  // fails here.
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) Fail("GIF record");
    if (record == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* block;
      // The extension's sub-blocks are read until giflib gives null, which leaves the input at the
      // next record.
      DGifGetExtension(gif, &code, &block);
      while (block != nullptr) DGifGetExtensionNext(gif, &block);
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR) Fail("GIF frame");
    break;
  }
  // The size is the frame's own, not the logical screen's, at one byte per pixel since the lines
  // hold palette indexes.
  size_t stride = Stride(gif->Image.Width, 1);
  FreshBlock block(stride * gif->Image.Height);
  unsigned char* out = block.bytes;
  for (int y = 0; y < gif->Image.Height; ++y)
    if (DGifGetLine(gif, out + (gif->Image.Height - 1 - y) * stride, gif->Image.Width) == GIF_ERROR) Fail("GIF line");
  DGifCloseFile(gif, &error);
}

void DecodeWebp(const std::string& file) {
  auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  int width = 0, height = 0;
  if (!WebPGetInfo(bytes, file.size(), &width, &height)) Fail("WebP header");
  size_t stride = Stride(width, 3);
  FreshBlock block(stride * height);
  uint8_t* out = block.bytes;
  // With a positive stride the rows stay top-down, unlike in the decoders above.
  if (WebPDecodeBGRInto(bytes, file.size(), out, stride * height, static_cast<int>(stride)) == nullptr)
    Fail("WebP decode");
}

void CopyBmp(const std::string& file) {
  uint32_t offset;
  // The four bytes at offset 10 of a BMP file say where its pixel data begins. Everything from
  // there to the file's end is copied as it lies, with no row converted.
  std::memcpy(&offset, file.data() + 10, 4);
  size_t size = file.size() - offset;
  FreshBlock block(size);
  std::memcpy(block.bytes, file.data() + offset, size);
}

// The ending comes without its dot and must match exactly; any other one goes to CopyBmp.
DecodeFile Choose(const std::string& extension) {
  return extension == "jpg"    ? DecodeJpeg
         : extension == "png"  ? DecodePng
         : extension == "gif"  ? DecodeGif
         : extension == "webp" ? DecodeWebp
                               : CopyBmp;
}

}  // namespace

int main(int argc, char** argv) { return TimeEveryFile(argc, argv, Choose); }
