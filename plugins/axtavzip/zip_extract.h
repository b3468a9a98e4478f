// Extracting one ZIP member's data with zlib, with no Win32 call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "axtavzip/zip_directory.h"

namespace zip {

// A growable block of bytes on malloc. The plug-ins are built without C++
// exceptions, so growth reports a refusal instead of throwing.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // False when the memory is refused; the bytes held stay as they were.
  bool Resize(size_t size);
  void clear() { size_ = 0; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Stored and deflated members; Unsupported for other methods and for
// encrypted members. When the sizes and CRC are known the result must match
// them exactly; otherwise a deflated stream must end within the data.
Status Extract(const LocalMember& member, ByteBuffer& out);

}  // namespace zip
