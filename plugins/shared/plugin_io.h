// What both shipped plug-ins share on the Win32 side: their result numbers,
// the source bytes of a call (a memory block, or a file from an offset on),
// the 2048-byte head that IsSupported examines, and GetPluginInfo's answers.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "common/owners.h"
#include "common/result_words.h"
#include "shared/allocation_note.h"

namespace shipped {

// Result numbers of the plug-in calls, their words beside them in
// common/result_words.h.
constexpr int SpiOk = PluginOk;
constexpr int SpiAborted = PluginAborted;
constexpr int SpiUnknownFormat = PluginUnknownFormat;
constexpr int SpiBrokenData = PluginBrokenData;
constexpr int SpiNoMemory = PluginNoMemory;
constexpr int SpiMemoryError = PluginMemoryError;
constexpr int SpiReadError = PluginReadError;
constexpr int SpiInternalError = PluginNothingMatches;
constexpr int SpiWriteError = PluginWriteError;

// Runs an entry point's body. The plug-ins are built without C++
// exceptions (see plugins/CMakeLists.txt), so nothing can leave it but its
// result; a failure after a failed allocation answers SpiNoMemory.
template <class Body>
int GuardPluginCall(Body&& body) noexcept {
  AllocationWatch watch;
  return watch.Answer(body());
}

// Runs IsSupported's body. Its answer cannot say that memory ran out, so a
// probe that refused the file after a failed allocation accepts it: the
// host's next call, which needs memory too, then reports the lack, rather
// than the file being taken for one that no plug-in reads.
template <class Body>
int GuardIsSupported(Body&& body) noexcept {
  AllocationWatch watch;
  int accepted = body();
  return accepted == 0 && AllocationFailed() ? 1 : accepted;
}

struct MappingTraits {
  using Handle = HANDLE;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { CloseHandle(h); }
};
struct ViewTraits {
  using Handle = const void*;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { UnmapViewOfFile(h); }
};
using MappingOwner = UniqueHandle<MappingTraits>;
using ViewOwner = UniqueHandle<ViewTraits>;

// The bytes a call works on. With flag bit 0 set, `source` points at
// `length` bytes in memory; otherwise `source` names a file and `length` is
// the offset at which the data begins, and the file is mapped read-only.
class SourceBytes {
 public:
  // SpiOk, or SpiReadError / SpiInternalError when the bytes cannot be had.
  int Open(const char* source, int32_t length, unsigned flags);

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // Offset of data() within the file; 0 for memory input.
  uint32_t fileOffset() const { return fileOffset_; }
  // The whole mapped file (memory input: the same as data()).
  const uint8_t* wholeData() const { return whole_; }
  size_t wholeSize() const { return wholeSize_; }

 private:
  FileOwner file_;
  MappingOwner mapping_;
  ViewOwner view_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint32_t fileOffset_ = 0;
  const uint8_t* whole_ = nullptr;
  size_t wholeSize_ = 0;
};

// A file from an offset on, read piece by piece where it is asked for and
// never mapped: for input that may be larger than the process can map.
class SourceFile {
 public:
  // SpiOk; SpiReadError when the file cannot be opened or ends before
  // `offset`; SpiInternalError for no name or a negative offset.
  int Open(const char* name, int32_t offset);

  // The bytes from the offset on.
  uint64_t size() const { return size_; }
  uint32_t offset() const { return offset_; }
  // Reads up to `length` bytes from `at` (counted from the offset) into
  // `buffer`: how many (fewer only at the end), -1 when they cannot be read.
  int64_t ReadAt(uint64_t at, void* buffer, size_t length) const;
  static int64_t ReadAtCallback(void* file, uint64_t at, void* buffer, size_t length) {
    return static_cast<const SourceFile*>(file)->ReadAt(at, buffer, length);
  }

 private:
  FileOwner file_;
  uint64_t size_ = 0;
  uint32_t offset_ = 0;
};

// IsSupported's second argument: the address of the file's first 2048 bytes,
// or, when its upper 16 bits are zero, a handle of the open file, which is
// read from its current position and put back there. A shorter file leaves
// the rest of `head` zero. False when the handle cannot be read.
bool ReadHead(void* headOrHandle, uint8_t (&head)[2048]);

// IsSupported's answer: 1 when `accepts` takes the 2048-byte head, else 0.
int AnswerIsSupported(void* headOrHandle, bool (*accepts)(const uint8_t* head, size_t length));

// GetPluginInfo: text `number` of `texts` into `buffer` of `size` bytes, cut
// to fit with its NUL; the bytes written without the NUL, 0 when nothing
// fits or there is no such text.
int AnswerInfo(const char* const* texts, size_t count, int number, char* buffer, int size);

}  // namespace shipped
