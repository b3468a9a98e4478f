// Large files on 32 bits too.
#define _FILE_OFFSET_BITS 64
#include "windows.h"

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A local memory block: its size and lock count ahead of the bytes.
struct Block {
  size_t size;
  UINT locks;
  // The first of many bytes: a block is allocated longer than the struct, and the data runs on
  // from here. The alignment lets the pointer that LocalLock gives hold any ordinary type, as one
  // from malloc would.
  alignas(std::max_align_t) unsigned char bytes[1];
};
// The offset of the data, not sizeof(Block), which would also count the one-byte array and its
// padding.
constexpr size_t Header = offsetof(Block, bytes);

// One code point of UTF-8 at `text` (`bytes` long): its length, or 0 when
// the bytes are no valid UTF-8.
int DecodeUtf8(const unsigned char* text, int bytes, uint32_t& point) {
  unsigned char lead = text[0];
  // The lead byte's high bits give the length: 110 is two bytes, 1110 three, 11110 four. A
  // continuation byte or 0xF8 and above gives 0.
  int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || length > bytes) return 0;
  // Keeps the lead byte's payload bits. E3 81 82: 0xE3 & 0x0F is 3, then 3 << 6 | 1 is 0xC1, then
  // 0xC1 << 6 | 2 is U+3042.
  point = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    point = point << 6 | (text[i] & 0x3F);
  }
  // The smallest code point that needs each length, indexed by length, so that overlong forms are
  // refused: C0 80 decodes to 0, which is below 0x80.
  static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

int EncodeUtf8(uint32_t point, char* out) {
  // Surrogates and values past the Unicode range become a question mark, so the length is 1 to 4
  // and never 0.
  if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) point = '?';
  if (point < 0x80) {
    out[0] = static_cast<char>(point);
    return 1;
  }
  int length = point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
  for (int i = length - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (point & 0x3F));
    point >>= 6;
  }
  // The cast keeps the low byte of the shifted marker: 0xC0 for length 2, 0xE0 for 3, 0xF0 for 4.
  out[0] = static_cast<char>((0xF00 >> length) | point);
  return length;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, size_t bytes) {
  // Without this the sum with Header could wrap round and give a block smaller than asked for.
  if (bytes > SIZE_MAX - Header) return nullptr;
  Block* block = static_cast<Block*>((flags & LMEM_ZEROINIT) ? std::calloc(1, Header + bytes) : std::malloc(Header + bytes));
  if (block == nullptr) return nullptr;
  block->size = bytes;
  block->locks = 0;
  return block;
}
HLOCAL LocalReAlloc(HLOCAL handle, size_t bytes, UINT flags) {
  Block* old = static_cast<Block*>(handle);
  if (old == nullptr || bytes > SIZE_MAX - Header) return nullptr;
  // Read before realloc, which may free the old block. The lock count needs no such care, since it
  // moves with the header.
  size_t oldSize = old->size;
  Block* block = static_cast<Block*>(std::realloc(old, Header + bytes));
  // On failure the old block is untouched and its handle stays valid.
  if (block == nullptr) return nullptr;
  if ((flags & LMEM_ZEROINIT) && bytes > oldSize) std::memset(block->bytes + oldSize, 0, bytes - oldSize);
  block->size = bytes;
  return block;
}
void* LocalLock(HLOCAL handle) {
  if (handle == nullptr) return nullptr;
  Block* block = static_cast<Block*>(handle);
  ++block->locks;
  return block->bytes;
}
BOOL LocalUnlock(HLOCAL handle) {
  Block* block = static_cast<Block*>(handle);
  if (block == nullptr || block->locks == 0) return FALSE;
  // TRUE means that locks remain; releasing the last one gives FALSE, as does a block that was not
  // locked.
  return --block->locks != 0;
}
HLOCAL LocalFree(HLOCAL handle) {
  std::free(handle);
  return nullptr;
}
UINT LocalFlags(HLOCAL handle) { return handle != nullptr ? static_cast<Block*>(handle)->locks : 0; }
size_t LocalSize(HLOCAL handle) { return handle != nullptr ? static_cast<Block*>(handle)->size : 0; }

UINT GetACP() { return 932; }
BOOL GetCPInfoExW(UINT, DWORD, CPINFOEXW* info) {
  std::memset(info, 0, sizeof *info);
  info->MaxCharSize = 4;
  info->UnicodeDefaultChar = L'?';
  return TRUE;
}
BOOL IsDBCSLeadByte(BYTE) { return FALSE; }
UINT GetOEMCP() { return 932; }
BOOL GetCPInfo(UINT, CPINFO* info) {
  std::memset(info, 0, sizeof *info);
  info->MaxCharSize = 2;
  return TRUE;
}
BOOL IsDBCSLeadByteEx(UINT, BYTE) { return FALSE; }
DWORD GetCurrentThreadId() { return 1; }
DWORD TlsAlloc() {
  pthread_key_t key;
  // A new key reads as null in every thread. It has no destructor, so what a slot points to is the
  // caller's to free.
  return pthread_key_create(&key, nullptr) == 0 ? static_cast<DWORD>(key) : TLS_OUT_OF_INDEXES;
}
BOOL TlsFree(DWORD index) { return pthread_key_delete(static_cast<pthread_key_t>(index)) == 0; }
void* TlsGetValue(DWORD index) { return pthread_getspecific(static_cast<pthread_key_t>(index)); }
BOOL TlsSetValue(DWORD index, void* value) {
  return pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}
namespace {
thread_local DWORD lastError = 0;
}
DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }
void AcquireSRWLockExclusive(SRWLOCK*) {}
void ReleaseSRWLockExclusive(SRWLOCK*) {}

int MultiByteToWideChar(UINT, DWORD flags, const char* text, int bytes, WCHAR* wide, int wideCount) {
  // A negative length takes in the terminator, so the count returned includes it. With an explicit
  // length no terminator is added.
  if (bytes < 0) bytes = static_cast<int>(std::strlen(text)) + 1;
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  int count = 0;
  for (int used = 0; used < bytes;) {
    uint32_t point = 0;
    int length = DecodeUtf8(at + used, bytes - used, point);
    if (length == 0) {
      if (flags & MB_ERR_INVALID_CHARS) return 0;
      point = 0xFFFD;
      // Just one byte is skipped, so a sequence cut off after E3 81 gives two replacement
      // characters.
      length = 1;
    }
    // A wideCount of 0 only measures. Otherwise a buffer that is too short gives 0, with the
    // characters that fitted already written.
    if (wideCount > 0) {
      if (count >= wideCount) return 0;
      wide[count] = static_cast<WCHAR>(point);
    }
    ++count;
    used += length;
  }
  return count;
}

int WideCharToMultiByte(UINT, DWORD, const WCHAR* wide, int wideCount, char* text, int bytes, const char*, BOOL*) {
  if (wideCount < 0) {
    wideCount = 0;
    while (wide[wideCount] != 0) ++wideCount;
    ++wideCount;
  }
  int count = 0;
  for (int i = 0; i < wideCount; ++i) {
    char encoded[4];
    int length = EncodeUtf8(static_cast<uint32_t>(wide[i]), encoded);
    if (bytes > 0) {
      // Checked for the whole character, so none is ever split at the buffer's end.
      if (count + length > bytes) return 0;
      std::memcpy(text + count, encoded, static_cast<size_t>(length));
    }
    count += length;
  }
  return count;
}

int CompareStringOrdinal(const WCHAR* a, int aLength, const WCHAR* b, int bLength, BOOL ignoreCase) {
  for (int i = 0; i < aLength && i < bLength; ++i) {
    wint_t x = static_cast<wint_t>(a[i]), y = static_cast<wint_t>(b[i]);
    if (ignoreCase) {
      x = std::towupper(x);
      y = std::towupper(y);
    }
    if (x != y) return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  // When one text begins the other, the shorter sorts first.
  return aLength == bLength ? CSTR_EQUAL : aLength < bLength ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

// Files on POSIX descriptors. A file's handle is a small number (below
// 0x10000, so that IsSupported takes it for a handle rather than a head's
// address), and its mapping's handle the same number with the low bit set.
namespace {
// Descriptor 3 becomes 0x106 and its mapping 0x107; the halving in FileDescriptor brings both back
// to 3.
HANDLE FileHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x100 + 2 * fd)); }
int FileDescriptor(HANDLE handle) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  // Null and INVALID_HANDLE_VALUE fall outside the range and give -1, on which the POSIX calls
  // fail.
  return value >= 0x100 && value < 0x10000 ? static_cast<int>((value - 0x100) / 2) : -1;
}
bool IsMapping(HANDLE handle) { return (reinterpret_cast<uintptr_t>(handle) & 1) != 0; }

// The views that are mapped, with their lengths, for UnmapViewOfFile.
struct View {
  const void* at;
  size_t length;
};
// A null address marks a free slot; viewsLock guards the table.
View views[64];
std::mutex viewsLock;
}  // namespace

HANDLE CreateFileA(const char* name, DWORD access, DWORD, void*, DWORD creation, DWORD, HANDLE) {
  int mode = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (creation == CREATE_ALWAYS) mode |= O_CREAT | O_TRUNC;
  int fd = open(name, mode | O_CLOEXEC, 0644);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  // Descriptors from 32640 up would make a handle of 0x10000 or more, which does not convert back,
  // so the open is refused.
  if (FileDescriptor(FileHandle(fd)) != fd) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return FileHandle(fd);
}
BOOL CloseHandle(HANDLE handle) {
  int fd = FileDescriptor(handle);
  if (fd < 0) return FALSE;
  // A mapping's handle owns no descriptor: closing it succeeds and leaves the file open.
  return IsMapping(handle) || close(fd) == 0;
}
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  struct stat status;
  if (fstat(FileDescriptor(file), &status) != 0) return FALSE;
  size->QuadPart = status.st_size;
  return TRUE;
}
HANDLE CreateFileMappingA(HANDLE file, void*, DWORD, DWORD, DWORD, const char*) {
  int fd = FileDescriptor(file);
  // Nothing is mapped yet, and the descriptor is shared, so the file's handle must stay open until
  // MapViewOfFile has run. A finished view outlasts it.
  return fd < 0 ? nullptr : reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(file) | 1);
}
void* MapViewOfFile(HANDLE mapping, DWORD, DWORD, DWORD, size_t) {
  int fd = FileDescriptor(mapping);
  struct stat status;
  // An empty file has no view, as mmap refuses a length of 0. The size test matters where size_t
  // is 32 bits and the file's size 64.
  if (!IsMapping(mapping) || fstat(fd, &status) != 0 || status.st_size == 0 ||
      static_cast<uint64_t>(status.st_size) > SIZE_MAX) {
    return nullptr;
  }
  size_t length = static_cast<size_t>(status.st_size);
  std::lock_guard<std::mutex> hold(viewsLock);
  // The slot is found before mmap is called, so a full table returns null with no mapping left
  // behind.
  for (View& view : views) {
    if (view.at != nullptr) continue;
    void* at = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) return nullptr;
    view = View{at, length};
    return at;
  }
  return nullptr;
}
BOOL UnmapViewOfFile(const void* at) {
  std::lock_guard<std::mutex> hold(viewsLock);
  for (View& view : views) {
    // The null test keeps a null argument from matching a free slot.
    if (view.at != at || at == nullptr) continue;
    munmap(const_cast<void*>(at), view.length);
    view = View{};
    return TRUE;
  }
  return FALSE;
}
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* position, DWORD method) {
  // Any method other than FILE_BEGIN counts from the current position.
  off_t at = lseek(FileDescriptor(file), distance.QuadPart, method == FILE_BEGIN ? SEEK_SET : SEEK_CUR);
  if (at < 0) return FALSE;
  if (position != nullptr) position->QuadPart = at;
  return TRUE;
}
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytes, DWORD* done, void*) {
  ssize_t count = read(FileDescriptor(file), buffer, bytes);
  *done = count > 0 ? static_cast<DWORD>(count) : 0;
  // The end of the file is a success with *done at 0, so callers must look at the count too.
  return count >= 0;
}
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytes, DWORD* done, void*) {
  ssize_t count = write(FileDescriptor(file), buffer, bytes);
  *done = count > 0 ? static_cast<DWORD>(count) : 0;
  // A partial write also succeeds; *done tells how much was taken.
  return count >= 0;
}
BOOL DeleteFileA(const char* name) { return unlink(name) == 0; }
BOOL FreeLibrary(HMODULE) { return TRUE; }
BOOL FindClose(HANDLE) { return TRUE; }
BOOL DeleteObject(void*) { return TRUE; }
HDC GetDC(HWND) { return nullptr; }
int ReleaseDC(HWND, HDC) { return 0; }
HPALETTE SelectPalette(HDC, HPALETTE, BOOL) { return nullptr; }
