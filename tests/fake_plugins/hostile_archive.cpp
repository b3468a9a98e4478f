// An archive plug-in without the C++ runtime (see hostile_plugin.h) over
// the archive format of support/fake_archive_format.h, read here with
// plain code. It answers as the fake archive plug-in does, so the writer's
// numbers (a position past the archive, a fileSize past the extracted
// bytes, names of 200 bytes or more, which fill their field without a NUL)
// reach the library as they stand. First-line keys: accept=, archiveinfo=N
// (GetArchiveInfo's result), nohandle=1 (GetArchiveInfo sets no handle),
// noend=1 (no ending record), missing=N (GetFileInfo's result for an
// unknown name, default 1; 0 gives an empty record). Each stored member's
// header gives GetFile's result and whether it sets a handle.
#include "fake_plugins/hostile_plugin.h"
#include "susie_plugin.h"

namespace {

constexpr uint32_t StoredHeaderSize = 12;
constexpr uint32_t OptionNoHandle = 1;
constexpr size_t NameField = sizeof(PluginFileInfo::path);

uint32_t Word(const char* bytes) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return value;
}

size_t Length(int32_t length) { return length > 0 ? static_cast<size_t>(length) : 0; }

// One directory entry, its names pointing into the archive's bytes.
struct Entry {
  uint32_t position, packedSize, fileSize;
  const char* path;
  uint32_t pathLength;
  const char* fileName;
  uint32_t fileNameLength;
};

// Walks the directory after the first line. Calls visit(entry) for each
// entry until visit answers false; answers false when the bytes hold no
// whole directory. Reads no further than `length` bytes.
template <class Visit>
bool WalkDirectory(const char* bytes, size_t length, uint32_t* count, Visit&& visit) {
  const char* lineEnd = static_cast<const char*>(std::memchr(bytes, '\n', length));
  if (lineEnd == nullptr) return false;
  size_t at = static_cast<size_t>(lineEnd - bytes) + 1;
  if (length - at < 8 || std::memcmp(bytes + at, "FARC", 4) != 0) return false;
  *count = Word(bytes + at + 4);
  at += 8;
  for (uint32_t i = 0; i < *count; ++i) {
    if (length - at < 20) return false;
    Entry entry{Word(bytes + at), Word(bytes + at + 4), Word(bytes + at + 8), nullptr, Word(bytes + at + 12),
                nullptr, Word(bytes + at + 16)};
    at += 20;
    if (entry.pathLength > length - at || entry.fileNameLength > length - at - entry.pathLength) return false;
    entry.path = bytes + at;
    entry.fileName = bytes + at + entry.pathLength;
    at += entry.pathLength + entry.fileNameLength;
    if (!visit(entry)) return true;
  }
  return true;
}

// A text of 200 bytes or more fills its field without a NUL.
void PutField(char (&field)[NameField], const char* text, uint32_t length) {
  std::memcpy(field, text, length < NameField ? length : NameField);
}

void FillRecord(PluginFileInfo& record, const Entry& entry) {
  std::memcpy(record.method, "FARC", 4);
  record.position = entry.position;
  record.packedSize = entry.packedSize;
  record.fileSize = entry.fileSize;
  PutField(record.path, entry.path, entry.pathLength);
  PutField(record.fileName, entry.fileName, entry.fileNameLength);
}

bool SameName(const Entry& entry, const char* wanted, unsigned flags) {
  char joined[2 * 4096];
  if (entry.pathLength + entry.fileNameLength >= sizeof joined) return false;
  std::memcpy(joined, entry.path, entry.pathLength);
  std::memcpy(joined + entry.pathLength, entry.fileName, entry.fileNameLength);
  joined[entry.pathLength + entry.fileNameLength] = '\0';
  return (flags & PluginIgnoreCase) ? lstrcmpiA(joined, wanted) == 0 : std::strcmp(joined, wanted) == 0;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) hostile::self = instance;
  return TRUE;
}

HOSTILE_EXPORT int __stdcall GetPluginInfo(int number, char* buffer, int size) {
  static const char* const texts[] = {"00AM", "Hostile archive plug-in", "*.far", "Fake archives"};
  if (number < 0 || number > 3 || size <= 0) return 0;
  return std::snprintf(buffer, static_cast<size_t>(size), "%s", texts[number]) > 0 ? 1 : 0;
}

HOSTILE_EXPORT int __stdcall IsSupported(const char*, void* head) {
  return hostile::Accepts(static_cast<const char*>(head), 2048) ? 1 : 0;
}

HOSTILE_EXPORT int __stdcall GetArchiveInfo(const char* source, int32_t length, unsigned flags, HLOCAL* records) {
  size_t size = Length(length);
  uint32_t count = 0;
  if ((flags & 7) != PluginInputInMemory || !WalkDirectory(source, size, &count, [](const Entry&) { return true; }))
    return 1;
  int result = static_cast<int>(hostile::Number(source, size, "archiveinfo", 0));
  if (hostile::Number(source, size, "nohandle", 0) != 0) return result;
  size_t slots = count + (hostile::Number(source, size, "noend", 0) != 0 ? 0 : 1);
  // Set on failure as well: the library frees whatever handle it gets.
  *records = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, slots * sizeof(PluginFileInfo));
  if (*records == nullptr) return 4;
  auto* record = static_cast<PluginFileInfo*>(LocalLock(*records));
  WalkDirectory(source, size, &count, [&record](const Entry& entry) {
    FillRecord(*record++, entry);
    return true;
  });
  LocalUnlock(*records);
  return result;
}

HOSTILE_EXPORT int __stdcall GetFileInfo(const char* source, int32_t length, const char* memberName, unsigned flags,
                                         PluginFileInfo* record) {
  size_t size = Length(length);
  uint32_t count = 0;
  bool found = false;
  if ((flags & 7) != PluginInputInMemory || !WalkDirectory(source, size, &count, [&](const Entry& entry) {
        if (!SameName(entry, memberName, flags)) return true;
        FillRecord(*record, entry);
        found = true;
        return false;
      }))
    return 1;
  if (found) return 0;
  int missing = static_cast<int>(hostile::Number(source, size, "missing", 1));
  if (missing == 0) std::memset(record, 0, sizeof *record);
  return missing;
}

HOSTILE_EXPORT int __stdcall GetFile(const char* source, int32_t length, char* destination, unsigned flags,
                                     PluginProgress, int32_t) {
  size_t size = Length(length);
  if (size < StoredHeaderSize || (flags & 7) != PluginInputInMemory || (flags & PluginOutputToMemory) == 0) return 1;
  uint32_t extracted = Word(source);
  int result = static_cast<int>(Word(source + 4));
  if (Word(source + 8) & OptionNoHandle) return result;
  HLOCAL member = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, extracted);
  if (member == nullptr) return 4;
  size_t content = size - StoredHeaderSize;
  if (extracted > 0) {
    std::memcpy(LocalLock(member), source + StoredHeaderSize, content < extracted ? content : extracted);
    LocalUnlock(member);
  }
  // Set on failure as well: the library frees whatever handle it gets.
  *reinterpret_cast<HLOCAL*>(destination) = member;
  return result;
}
