// Feeds arbitrary bytes (up to 1 MB) to the archive plug-in's entry points
// the way Tavrospi.dll calls them: IsSupported on the 2048-byte head,
// GetArchiveInfo on the whole bytes, then for each listed member (the first
// 32) GetFileInfo by its name and GetFile on exactly its span. Checks what
// the host relies on: records end within their fields, spans lie inside
// the input, a member's handle holds its fileSize bytes, and a failed
// call's reason (GetFailureReason) ends within the buffer given.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "susie_plugin.h"

extern "C" {
int IsSupported(const char* fileName, void* head);
int GetArchiveInfo(const char* source, int32_t length, unsigned flags, HLOCAL* handle);
int GetFileInfo(const char* source, int32_t length, const char* memberName, unsigned flags, PluginFileInfo* record);
int GetFile(const char* source, int32_t length, char* destination, unsigned flags, PluginProgress progress,
            int32_t userData);
int GetFailureReason(char* buffer, int size);
}

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// The reason of the failed call: cut to the buffer, NUL-terminated, and
// taken, so that a second ask finds none.
void CheckReason() {
  char buffer[24];
  std::memset(buffer, 'x', sizeof buffer);
  int written = GetFailureReason(buffer, sizeof buffer);
  Require(written >= 0 && written < static_cast<int>(sizeof buffer));
  if (written > 0) Require(std::memchr(buffer, 0, sizeof buffer) != nullptr);
  Require(GetFailureReason(buffer, sizeof buffer) == 0);
}

void CheckRecord(const PluginFileInfo& record, size_t size) {
  Require(std::memchr(record.method, 0, sizeof record.method) != nullptr);
  Require(std::memchr(record.path, 0, sizeof record.path) != nullptr);
  Require(std::memchr(record.fileName, 0, sizeof record.fileName) != nullptr);
  // A stand-in past the bytes (an empty member's, from the top) has an empty span.
  Require(uint64_t{record.position} + record.packedSize <= size || record.packedSize == 0);
}

void DrawMember(const uint8_t* data, size_t size, const PluginFileInfo& listed) {
  char name[400];
  std::strcpy(name, listed.path);
  std::strcat(name, listed.fileName);
  PluginFileInfo record{};
  const char* bytes = reinterpret_cast<const char*>(data);
  if (GetFileInfo(bytes, static_cast<int32_t>(size), name, PluginInputInMemory | PluginIgnoreCase, &record) != 0) {
    CheckReason();
    return;
  }
  CheckRecord(record, size);
  HLOCAL member = nullptr;
  // An empty span past the bytes is given as their end: a pointer past it
  // would wrap in 32 bits.
  const char* span = bytes + (record.position <= size ? record.position : size);
  int result = GetFile(span, static_cast<int32_t>(record.packedSize), reinterpret_cast<char*>(&member),
                       PluginInputInMemory | PluginOutputToMemory, nullptr, 0);
  if (result != 0) {
    Require(member == nullptr);
    CheckReason();
    return;
  }
  Require(member != nullptr);
  Require(LocalSize(member) == (record.fileSize == 0 ? 1 : record.fileSize));
  LocalFree(member);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  uint8_t head[2048] = {};
  std::memcpy(head, data, size < sizeof head ? size : sizeof head);
  IsSupported(nullptr, head);

  HLOCAL handle = nullptr;
  if (GetArchiveInfo(reinterpret_cast<const char*>(data), static_cast<int32_t>(size), PluginInputInMemory, &handle) != 0) {
    Require(handle == nullptr);
    CheckReason();
    return 0;
  }
  const auto* records = static_cast<const PluginFileInfo*>(LocalLock(handle));
  size_t capacity = LocalSize(handle) / sizeof(PluginFileInfo);
  size_t count = 0;
  while (count < capacity && records[count].method[0] != 0) ++count;
  Require(count < capacity);  // the ending record is there
  for (size_t i = 0; i < count; ++i) {
    CheckRecord(records[i], size);
    if (i < 32) DrawMember(data, size, records[i]);
  }
  LocalUnlock(handle);
  LocalFree(handle);
  return 0;
}
