// The archive plug-in's entry points given a file name and an offset, as
// Tavrospi.dll calls them for an archive on disk or in a data pack (see
// support/scratch_file.h for the input's layout): IsSupported by name and
// by the open file's handle, GetArchiveInfo from the offset, then for each
// listed member (the first 16) GetFileInfo by name and GetFile from the
// file by its position, into memory and into a folder. Checks that the
// listing is the one the same bytes give in memory (positions moved by the
// offset but for empty members' stand-ins), records end within their fields
// and spans that are not empty lie inside the file,
// and a member comes out as its fileSize bytes, the same both ways.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "support/scratch_file.h"
#include "susie_plugin.h"

extern "C" {
int GetPluginInfo(int number, char* buffer, int size);
int IsSupported(const char* fileName, void* head);
int GetArchiveInfo(const char* source, int32_t length, unsigned flags, HLOCAL* handle);
int GetFileInfo(const char* source, int32_t length, const char* memberName, unsigned flags, PluginFileInfo* record);
int GetFile(const char* source, int32_t length, char* destination, unsigned flags, PluginProgress progress,
            int32_t userData);
}

using fuzz::Require;

namespace {

struct Listing {
  int result = 0;
  HLOCAL handle = nullptr;
  const PluginFileInfo* records = nullptr;
  size_t count = 0;
  ~Listing() { LocalFree(handle); }
};

void List(const char* source, int32_t length, unsigned flags, Listing& listing) {
  listing.result = GetArchiveInfo(source, length, flags, &listing.handle);
  if (listing.result != 0) {
    Require(listing.handle == nullptr);
    return;
  }
  listing.records = static_cast<const PluginFileInfo*>(LocalLock(listing.handle));
  size_t capacity = LocalSize(listing.handle) / sizeof(PluginFileInfo);
  while (listing.count < capacity && listing.records[listing.count].method[0] != 0) ++listing.count;
  Require(listing.count < capacity);  // the ending record is there
}

void CheckRecord(const PluginFileInfo& record, size_t fileSize) {
  Require(std::memchr(record.method, 0, sizeof record.method) != nullptr);
  Require(std::memchr(record.path, 0, sizeof record.path) != nullptr);
  Require(std::memchr(record.fileName, 0, sizeof record.fileName) != nullptr);
  // A stand-in past the bytes (an empty member's, from the top) has an empty span.
  Require(uint64_t{record.position} + record.packedSize <= fileSize || record.packedSize == 0);
}

// The folder that GetFile writes members into, one per process.
const char* OutputFolder() {
  static char folder[64];
  if (folder[0] == '\0') {
    std::snprintf(folder, sizeof folder, "/tmp/tavrospi-fuzz-%d.out", static_cast<int>(getpid()));
    mkdir(folder, 0700);
  }
  return folder;
}

void DrawMember(const fuzz::FileInput& input, const PluginFileInfo& listed) {
  char name[400];
  std::snprintf(name, sizeof name, "%s%s", listed.path, listed.fileName);
  PluginFileInfo record{};
  if (GetFileInfo(input.name, input.offset, name, PluginIgnoreCase, &record) != 0) return;
  CheckRecord(record, input.size);

  HLOCAL member = nullptr;
  int toMemory = GetFile(input.name, static_cast<int32_t>(record.position), reinterpret_cast<char*>(&member),
                         PluginOutputToMemory, nullptr, 0);
  if (toMemory != 0) {
    Require(member == nullptr);
  } else {
    Require(member != nullptr);
    Require(LocalSize(member) == (record.fileSize == 0 ? 1 : record.fileSize));
  }

  char folder[80];
  std::snprintf(folder, sizeof folder, "%s/", OutputFolder());
  int toFolder = GetFile(input.name, static_cast<int32_t>(record.position), folder, 0, nullptr, 0);
  char written[300];
  std::snprintf(written, sizeof written, "%s%s", folder, record.fileName);
  struct stat status;
  bool exists = stat(written, &status) == 0;
  if (toFolder == 0) {
    Require(exists);
    if (toMemory == 0) {
      Require(static_cast<uint64_t>(status.st_size) == record.fileSize);
      FILE* file = std::fopen(written, "rb");
      Require(file != nullptr);
      auto* bytes = static_cast<const uint8_t*>(LocalLock(member));
      for (uint32_t i = 0; i < record.fileSize; ++i) Require(std::fgetc(file) == bytes[i]);
      std::fclose(file);
    }
  }
  if (exists) unlink(written);
  LocalFree(member);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  fuzz::FileInput input;
  if (!fuzz::WriteScratchFile(data, size, input)) return 0;
  fuzz::CheckPluginInfo(GetPluginInfo, data[0] % 24 - 2, data[1] % 80);

  HANDLE file = CreateFileA(input.name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  Require(file != INVALID_HANDLE_VALUE);
  LARGE_INTEGER start{}, after{};
  start.QuadPart = input.offset;
  SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
  IsSupported(input.name, file);
  SetFilePointerEx(file, LARGE_INTEGER{}, &after, FILE_CURRENT);
  Require(after.QuadPart == start.QuadPart);  // the handle is put back where it was
  CloseHandle(file);
  uint8_t zeros[2048] = {};
  IsSupported(input.name, zeros);  // not from the head: from the file the name gives

  Listing fromFile;
  List(input.name, input.offset, 0, fromFile);
  if (static_cast<size_t>(input.offset) > input.size) {
    Require(fromFile.result == 6);  // the offset lies past the end of the file
    return 0;
  }
  Listing fromMemory;
  List(reinterpret_cast<const char*>(input.bytes + input.offset), static_cast<int32_t>(input.size - input.offset),
       PluginInputInMemory, fromMemory);
  Require(fromFile.result == fromMemory.result && fromFile.count == fromMemory.count);
  for (size_t i = 0; i < fromFile.count; ++i) {
    const PluginFileInfo &onDisk = fromFile.records[i], &held = fromMemory.records[i];
    CheckRecord(onDisk, input.size);
    // Empty members' stand-ins from the top are the same whatever the offset.
    Require(onDisk.position == uint64_t{held.position} + static_cast<uint32_t>(input.offset) ||
            (held.packedSize == 0 && onDisk.position == held.position));
    Require(onDisk.packedSize == held.packedSize && onDisk.fileSize == held.fileSize);
    Require(std::strcmp(onDisk.path, held.path) == 0 && std::strcmp(onDisk.fileName, held.fileName) == 0);
  }
  for (size_t i = 0; i < fromFile.count && i < 16; ++i) DrawMember(input, fromFile.records[i]);
  return 0;
}
