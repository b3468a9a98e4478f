#include "axtavzip/zip_extract.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace zip {
namespace {

// zlib counts in 32-bit units: feed and drain it in pieces of at most 1 GB.
constexpr uint64_t Piece = uint64_t{1} << 30;
// Deflate cannot expand a byte into more than 1032 bytes (a 258-byte match
// in 2 bits); a larger claimed size is damage, not data to allocate for.
constexpr uint64_t MaximumRatio = 1032;

class Inflater {
 public:
  Inflater() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates `size` bytes into `out`. With `limit` set, the stream must
  // produce exactly that many bytes; otherwise `out` grows as needed.
  Status Run(const uint8_t* data, uint64_t size, const uint64_t* limit, ByteBuffer& out) {
    if (!ready_) return Status::NoMemory;
    // One byte more than the known size shows a stream that runs on.
    uint64_t capacity = limit ? *limit + 1 : std::max<uint64_t>(size * 4, 4096);
    if (capacity > std::numeric_limits<size_t>::max() / 2) return Status::NoMemory;
    if (!out.Resize(static_cast<size_t>(capacity))) return Status::NoMemory;
    uint64_t produced = 0, consumed = 0;
    for (;;) {
      if (stream_.avail_in == 0 && consumed < size) {
        uint64_t piece = std::min(size - consumed, Piece);
        stream_.next_in = const_cast<Bytef*>(data + consumed);
        stream_.avail_in = static_cast<uInt>(piece);
        consumed += piece;
      }
      if (produced == out.size()) {
        if (limit) return Status::Broken;
        if (out.size() > std::numeric_limits<size_t>::max() / 2 || !out.Resize(out.size() * 2))
          return Status::NoMemory;
      }
      uint64_t room = std::min<uint64_t>(out.size() - produced, Piece);
      stream_.next_out = out.data() + produced;
      stream_.avail_out = static_cast<uInt>(room);
      int result = inflate(&stream_, Z_NO_FLUSH);
      produced += room - stream_.avail_out;
      if (result == Z_STREAM_END) break;
      if (result == Z_MEM_ERROR) return Status::NoMemory;
      if (result == Z_BUF_ERROR && stream_.avail_in == 0 && consumed == size) return Status::Broken;
      if (result != Z_OK && result != Z_BUF_ERROR) return Status::Broken;
    }
    if (limit && produced != *limit) return Status::Broken;
    out.Resize(static_cast<size_t>(produced));  // shrinking is never refused
    return Status::Ok;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

ByteBuffer::~ByteBuffer() { std::free(data_); }

bool ByteBuffer::Resize(size_t size) {
  if (size <= size_) {
    size_ = size;
    return true;
  }
  void* grown = std::realloc(data_, size);
  if (grown == nullptr) return false;
  data_ = static_cast<uint8_t*>(grown);
  size_ = size;
  return true;
}

Status Extract(const LocalMember& member, ByteBuffer& out) {
  out.clear();
  if (member.flags & (FlagEncrypted | FlagStrongEncryption)) return Status::Unsupported;
  if (member.method != MethodStored && member.method != MethodDeflated) return Status::Unsupported;
  if (member.method == MethodStored) {
    if (member.sizeKnown && member.uncompressedSize != member.compressedSize) return Status::Broken;
    if (member.compressedSize > std::numeric_limits<size_t>::max() ||
        !out.Resize(static_cast<size_t>(member.compressedSize)))
      return Status::NoMemory;
    if (!out.empty()) std::memcpy(out.data(), member.data, out.size());
  } else {
    if (member.sizeKnown && member.uncompressedSize / MaximumRatio > member.compressedSize) return Status::Broken;
    Inflater inflater;
    Status status = inflater.Run(member.data, member.compressedSize,
                                 member.sizeKnown ? &member.uncompressedSize : nullptr, out);
    if (status != Status::Ok) return status;
  }
  if (member.sizeKnown) {
    uLong crc = crc32(0L, Z_NULL, 0);
    for (uint64_t at = 0; at < out.size();) {
      uint64_t piece = std::min<uint64_t>(out.size() - at, Piece);
      crc = crc32(crc, out.data() + at, static_cast<uInt>(piece));
      at += piece;
    }
    if (static_cast<uint32_t>(crc) != member.crc) return Status::Broken;
  }
  return Status::Ok;
}

}  // namespace zip
