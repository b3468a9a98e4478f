// Decodes any bytes as a picture, as the image plug-in does, into a block
// of plain memory: nothing may be read past the input or written past the
// blocks, and a decoded picture must be one that Tavrospi's own check of
// the two blocks accepts, of the size that the header-only read gave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "iftavimg/picture_decode.h"
#include "picture/picture_layout.h"

namespace {

// Bitmaps of at most 16 MB: a few compressed bytes can ask for gigabytes,
// and the fuzzer is after the parsing, not the allocator.
class HeapStore final : public picture::BitsStore {
 public:
  ~HeapStore() { std::free(block_); }
  uint8_t* Allocate(size_t size) override {
    if (size > (16u << 20)) return nullptr;
    block_ = static_cast<uint8_t*>(std::malloc(size != 0 ? size : 1));
    return block_;
  }
  uint8_t* Shrink(size_t size) override {
    auto* smaller = static_cast<uint8_t*>(std::realloc(block_, size != 0 ? size : 1));
    if (smaller != nullptr) block_ = smaller;
    return smaller;
  }

 private:
  uint8_t* block_ = nullptr;
};

int32_t InfoField(const uint8_t* info, size_t at) {
  return static_cast<int32_t>(uint32_t{info[at]} | uint32_t{info[at + 1]} << 8 | uint32_t{info[at + 2]} << 16 |
                              uint32_t{info[at + 3]} << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picture::SniffFormat(data, size < 2048 ? size : 2048);
  picture::PictureHeader header;
  const picture::Status read = picture::ReadInfo(data, size, header);
  HeapStore store;
  picture::DecodedPicture decoded;
  if (picture::Decode(data, size, store, decoded) != picture::Status::Ok) return 0;
  if (!PictureBlocksHold(decoded.info, decoded.infoSize, decoded.bitsSize)) std::abort();
  const int32_t height = InfoField(decoded.info, 8);
  if (read != picture::Status::Ok || header.width != InfoField(decoded.info, 4) ||
      header.height != (height < 0 ? -height : height))
    std::abort();
  return 0;
}
