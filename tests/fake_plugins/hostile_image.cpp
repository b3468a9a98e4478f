// An image plug-in without the C++ runtime (see hostile_plugin.h) whose
// GetPicture can be wrong in the ways that a buggy decoder is. The test
// file's first line accepts the file (accept=* or this plug-in's file name)
// and describes the picture:
//   width=, height=   size in pixels (default 2 x 2); a negative width is kept
//   bits=             24 (default) or 8 (with a colour table)
//   colors=           biClrUsed (default 0); the table written has as many
//                     entries as it says, or 2^bits
//   infosize=, bitssize=  byte counts of the two blocks when not what the
//                     picture needs (a shorter block is cut)
//   result=           GetPicture's answer (default 0); from 2 on no handle
//                     is set unless failhandles=1
//   hostile=samehandle  one block, header and rows, handed back as both
//                       the information and the bits handle
//   hostile=locked      both handles come back locked three times
//   hostile=fixed       both handles are fixed (LMEM_FIXED) blocks
//   hostile=noinfo, hostile=nobits  that handle is left empty
// Every GetPicture logs "GetPicture info=<handle> bits=<handle>".
// GetPluginInfo gives "00IN", a description and one format ("*.fak").
// Variants built from this file with defines:
//   HOSTILE_UNENDED_TEXTS     every text but the version fills the whole
//                             buffer without a NUL and claims a count far
//                             beyond it
//   HOSTILE_VERSION_OVERRUN   the version string runs 64 bytes past the
//                             5-byte buffer that the scan gives
//   HOSTILE_PLANTED           a library planted outside the plug-in folder:
//                             on loading it logs "planted <its path>"
#include "fake_plugins/hostile_plugin.h"
#include "susie_plugin.h"

namespace {

constexpr size_t HeaderBytes = 40;
constexpr unsigned long long LargestBlock = 1ull << 26;

void PutWord(unsigned char* block, size_t size, size_t at, unsigned long value) {
  for (size_t i = 0; i < 4 && at + i < size; ++i) block[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

HLOCAL Allocate(UINT flags, size_t size) { return LocalAlloc(flags | LMEM_ZEROINIT, size); }

// The picture that the first line describes: its header fields and the
// sizes of its information block (header and colour table) and bits block.
struct Picture {
  long width, height, bits;
  unsigned long colors;
  size_t infoSize, bitsSize;
};

[[maybe_unused]] Picture Describe(const char* bytes, size_t length) {
  Picture picture;
  picture.width = static_cast<long>(hostile::Number(bytes, length, "width", 2));
  picture.height = static_cast<long>(hostile::Number(bytes, length, "height", 2));
  picture.bits = static_cast<long>(hostile::Number(bytes, length, "bits", 24));
  picture.colors = static_cast<unsigned long>(hostile::Number(bytes, length, "colors", 0));
  unsigned long long entries = picture.colors != 0 ? picture.colors : picture.bits <= 8 ? 1ull << picture.bits : 0;
  if (entries > 4096) entries = 4096;
  long long infoSize = hostile::Number(bytes, length, "infosize", -1);
  picture.infoSize = infoSize >= 0 ? static_cast<size_t>(infoSize) : HeaderBytes + static_cast<size_t>(entries) * 4;
  unsigned long long width = picture.width > 0 ? static_cast<unsigned long long>(picture.width) : 0;
  unsigned long long rows = picture.height > 0 ? static_cast<unsigned long long>(picture.height) : 0;
  unsigned long long needed = (width * picture.bits + 31) / 32 * 4 * rows;
  long long bitsSize = hostile::Number(bytes, length, "bitssize", -1);
  picture.bitsSize = bitsSize >= 0 ? static_cast<size_t>(bitsSize) : needed <= LargestBlock ? needed : 64;
  return picture;
}

void FillInfo(const Picture& picture, unsigned char* info) {
  PutWord(info, picture.infoSize, 0, HeaderBytes);
  PutWord(info, picture.infoSize, 4, static_cast<unsigned long>(picture.width));
  PutWord(info, picture.infoSize, 8, static_cast<unsigned long>(picture.height));
  PutWord(info, picture.infoSize, 12, 1ul | (static_cast<unsigned long>(picture.bits) << 16));
  PutWord(info, picture.infoSize, 32, picture.colors);
  for (size_t at = HeaderBytes, i = 0; at < picture.infoSize; at += 4, ++i)
    PutWord(info, picture.infoSize, at, static_cast<unsigned long>((i * 0x010203) & 0xFFFFFF));
}

void FillBits(const Picture& picture, unsigned char* bits) {
  for (size_t i = 0; i < picture.bitsSize; ++i) bits[i] = static_cast<unsigned char>(i * 7);
}

// Fills a fresh block of `size` bytes and hands it back unlocked.
[[maybe_unused]] HLOCAL MakeBlock(UINT flags, size_t size, const Picture& picture, bool info) {
  HLOCAL handle = Allocate(flags, size);
  if (handle == nullptr || size == 0) return handle;
  auto* bytes = static_cast<unsigned char*>(LocalLock(handle));
  if (info)
    FillInfo(picture, bytes);
  else
    FillBits(picture, bytes);
  LocalUnlock(handle);
  return handle;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    hostile::self = instance;
#ifdef HOSTILE_PLANTED
    char path[MAX_PATH];
    hostile::OwnPath(path);
    hostile::Log("planted %s", path);
#endif
  }
  return TRUE;
}

HOSTILE_EXPORT int __stdcall GetPluginInfo(int number, char* buffer, int size) {
  if (number == 0) {
#ifdef HOSTILE_VERSION_OVERRUN
    // A version string copied without regard to the buffer's size.
    std::memset(buffer, 'x', 64);
    std::memcpy(buffer, "00IN plus a tail", 16);
    return 64;
#else
    if (size < 5) return 0;
    std::memcpy(buffer, "00IN", 5);
    return 4;
#endif
  }
  if (size <= 0) return 0;
#ifdef HOSTILE_UNENDED_TEXTS
  if (number < 1 || number > 3) return 0;
  std::memset(buffer, 'h', static_cast<size_t>(size));
  return 0x7FFFFFFF;
#else
  static const char* const texts[] = {"Hostile image plug-in", "*.fak", "Fake pictures"};
  if (number < 1 || number > 3) return 0;
  return std::snprintf(buffer, static_cast<size_t>(size), "%s", texts[number - 1]) > 0 ? 1 : 0;
#endif
}

HOSTILE_EXPORT int __stdcall IsSupported(const char*, void* head) {
#ifdef HOSTILE_PLANTED
  (void)head;
  return 1;
#else
  return hostile::Accepts(static_cast<const char*>(head), 2048) ? 1 : 0;
#endif
}

HOSTILE_EXPORT int __stdcall GetPicture(const char* source, int32_t length, unsigned, HLOCAL* info, HLOCAL* bits,
                                        PluginProgress, int32_t) {
#ifdef HOSTILE_PLANTED
  (void)source, (void)length, (void)info, (void)bits;
  return 5;
#else
  size_t size = length > 0 ? static_cast<size_t>(length) : 0;
  Picture picture = Describe(source, size);
  long long result = hostile::Number(source, size, "result", 0);
  if (result < 2 || hostile::Number(source, size, "failhandles", 0) != 0) {
    if (hostile::ValueIs(source, size, "hostile", "samehandle")) {
      // The header and table, then the rows, in one block.
      HLOCAL both = Allocate(LMEM_MOVEABLE, picture.infoSize + picture.bitsSize);
      if (both != nullptr) {
        auto* bytes = static_cast<unsigned char*>(LocalLock(both));
        FillInfo(picture, bytes);
        FillBits(picture, bytes + picture.infoSize);
        LocalUnlock(both);
      }
      *info = *bits = both;
    } else {
      UINT flags = hostile::ValueIs(source, size, "hostile", "fixed") ? LMEM_FIXED : LMEM_MOVEABLE;
      if (!hostile::ValueIs(source, size, "hostile", "noinfo"))
        *info = MakeBlock(flags, picture.infoSize, picture, true);
      if (!hostile::ValueIs(source, size, "hostile", "nobits"))
        *bits = MakeBlock(flags, picture.bitsSize, picture, false);
      if (hostile::ValueIs(source, size, "hostile", "locked"))
        for (int i = 0; i < 3; ++i) LocalLock(*info), LocalLock(*bits);
    }
  }
  hostile::Log("GetPicture info=%p bits=%p", static_cast<void*>(*info), static_cast<void*>(*bits));
  return static_cast<int>(result);
#endif
}
