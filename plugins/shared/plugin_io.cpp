#include "shared/plugin_io.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace shipped {

int SourceBytes::Open(const char* source, int32_t length, unsigned flags) {
  if (source == nullptr) return SpiInternalError;
  if (flags & 1) {
    if (length < 0) return SpiInternalError;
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
  view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0));
  if (!view_) return SpiNoMemory;
  whole_ = static_cast<const uint8_t*>(view_.get());
  data_ = whole_ + fileOffset_;
  return SpiOk;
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
  if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
  std::memcpy(buffer, texts[number], length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

}  // namespace shipped

#ifdef _WIN32
// The plug-ins carry no C++ exception runtime: a library that does keeps a
// TLS slot, kernel handles and memory of every load and release (its
// unwinder registers the library's frame tables under a lock it never
// frees), and a host loads a plug-in twice for every picture. So allocation
// failure cannot throw, and ending the process is no answer either: these
// operators give null when the memory cannot be had. The plug-ins are built
// with -fcheck-new, so every new-expression checks for it; memory whose
// size follows the input (pictures, members, records) is allocated with
// checked calls and never through the standard containers.
void* operator new(size_t size) { return std::malloc(size != 0 ? size : 1); }
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }

// What the C++ library raises on misuse (a length beyond max_size, an index
// out of range, a failed bounds check) ends the process here instead: the plug-ins never ask for
// such lengths, and the library's own versions would pull in the exception
// runtime.
namespace std {
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __glibcxx_assert_fail(const char*, int, const char*, const char*) noexcept { std::abort(); }
}  // namespace std
#endif  // _WIN32
