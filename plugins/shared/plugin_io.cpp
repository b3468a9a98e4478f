/*
 * Turns what a plug-in call is handed into readable bytes, and copies text answers out.
 * SourceBytes gives one pointer and size over either the caller's memory or a mapped file, while
 * SourceFile keeps just the open handle and fetches ranges on request. Both need a successful Open
 * before their bytes are used. ReadHead works on a block or handle that stays the host's, and
 * AnswerIsSupported passes its result to a format test.
 */
#include "shared/plugin_io.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace shipped {

int SourceBytes::Open(const char* source, int32_t length, unsigned flags) {
  if (source == nullptr) return SpiInternalError;
  if (flags & 1) {
    if (length < 0) return SpiInternalError;
    // The block is borrowed, not copied, so it must stay valid for as long as these pointers are
    // used.
    data_ = whole_ = reinterpret_cast<const uint8_t*>(source);
    size_ = wholeSize_ = static_cast<size_t>(length);
    return SpiOk;
  }
  if (length < 0) return SpiInternalError;
  file_.reset(CreateFileA(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) return SpiReadError;
  LARGE_INTEGER fileSize;
  if (!GetFileSizeEx(file_.get(), &fileSize)) return SpiReadError;
  // A 32-bit process cannot map more than this at once anyway.
  if (fileSize.QuadPart > 0x7FFFFFFF) return SpiNoMemory;
  // An offset equal to the file size passes and leaves size_ at 0.
  if (length > fileSize.QuadPart) return SpiReadError;
  fileOffset_ = static_cast<uint32_t>(length);
  wholeSize_ = static_cast<size_t>(fileSize.QuadPart);
  size_ = wholeSize_ - fileOffset_;
  if (wholeSize_ == 0) {
    // An empty file cannot be mapped; it holds no bytes to read.
    static const uint8_t nothing = 0;
    data_ = whole_ = &nothing;
    return SpiOk;
  }
  mapping_.reset(CreateFileMappingA(file_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping_) return SpiReadError;
  // Mapped from the file's start because a view can begin only at a multiple of the allocation
  // granularity; fileOffset_ is added to the pointer instead.
  view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0));
  if (!view_) return SpiNoMemory;
  whole_ = static_cast<const uint8_t*>(view_.get());
  data_ = whole_ + fileOffset_;
  return SpiOk;
}

int SourceFile::Open(const char* name, int32_t offset) {
  if (name == nullptr || offset < 0) return SpiInternalError;
  file_.reset(CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) return SpiReadError;
  LARGE_INTEGER fileSize;
  if (!GetFileSizeEx(file_.get(), &fileSize) || fileSize.QuadPart < offset) return SpiReadError;
  offset_ = static_cast<uint32_t>(offset);
  size_ = static_cast<uint64_t>(fileSize.QuadPart) - offset_;
  return SpiOk;
}

int64_t SourceFile::ReadAt(uint64_t at, void* buffer, size_t length) const {
  if (at >= size_) return 0;
  // Subtracting avoids the overflow that at + length could have: with size_ 100 and at 90, a
  // request for 50 becomes 10.
  if (length > size_ - at) length = static_cast<size_t>(size_ - at);
  LARGE_INTEGER from;
  from.QuadPart = static_cast<int64_t>(offset_ + at);
  // This moves the handle's one file position, so calls on the same object must not overlap
  // between threads.
  if (!SetFilePointerEx(file_.get(), from, nullptr, FILE_BEGIN)) return -1;
  size_t filled = 0;
  while (filled < length) {
    // ReadFile counts in 32 bits, so longer requests go in pieces of at most 16 MB.
    DWORD piece = length - filled < (1u << 24) ? static_cast<DWORD>(length - filled) : (1u << 24);
    DWORD read = 0;
    if (!ReadFile(file_.get(), static_cast<uint8_t*>(buffer) + filled, piece, &read, nullptr)) return -1;
    if (read == 0) break;
    filled += read;
  }
  return static_cast<int64_t>(filled);
}

bool ReadHead(void* headOrHandle, uint8_t (&head)[2048]) {
  std::memset(head, 0, sizeof head);
  uintptr_t value = reinterpret_cast<uintptr_t>(headOrHandle);
  if ((value & 0xFFFF0000u) != 0) {
    std::memcpy(head, headOrHandle, sizeof head);
    return true;
  }
  HANDLE file = reinterpret_cast<HANDLE>(value);
  LARGE_INTEGER zero{}, start{};
  // A move by zero changes nothing but reports the current position in start.
  if (!SetFilePointerEx(file, zero, &start, FILE_CURRENT)) return false;
  DWORD filled = 0;
  bool ok = true;
  while (filled < sizeof head) {
    DWORD read = 0;
    if (!ReadFile(file, head + filled, sizeof head - filled, &read, nullptr)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    filled += read;
  }
  // Runs after a failed read too, so the host finds its handle where it left it.
  SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
  return ok;
}

int AnswerIsSupported(void* headOrHandle, bool (*accepts)(const uint8_t* head, size_t length)) {
  uint8_t head[2048];
  return ReadHead(headOrHandle, head) && accepts(head, sizeof head) ? 1 : 0;
}

int AnswerInfo(const char* const* texts, size_t count, int number, char* buffer, int size) {
  if (number < 0 || static_cast<size_t>(number) >= count || buffer == nullptr || size <= 0) return 0;
  size_t length = std::strlen(texts[number]);
  // With size 8, a 10-character text is cut to 7, leaving room for the NUL.
  if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
  std::memcpy(buffer, texts[number], length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

}  // namespace shipped
