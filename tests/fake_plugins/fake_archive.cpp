// A data-driven fake archive plug-in over the archive format of
// support/fake_archive_format.h: the archive's first line says whether to
// accept it and how GetArchiveInfo and GetFileInfo answer; each stored
// member says how GetFile answers. Every call is appended to the log file
// named by TAVROSPI_FAKE_LOG. Variants are built from this file with defines:
//   FAKE_NO_ISSUPPORTED, FAKE_NO_GETARCHIVEINFO, FAKE_NO_GETFILEINFO, FAKE_NO_GETFILE
//   FAKE_REFUSE_RELOAD   after accepting an archive, the next load of the
//                        plug-in fails (its DllMain refuses), so the probe
//                        succeeds and the request's own load does not
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_plugins/fake_format.h"
#include "fake_plugins/fake_plugin_common.h"
#include "susie_plugin.h"
#include "support/fake_archive_format.h"

#define FAKE_EXPORT extern "C" __declspec(dllexport)
#pragma GCC diagnostic ignored "-Wunused-function"

namespace {  // some helpers go unused in variants that lack an entry point

HMODULE self;
constexpr char RefuseLoadVariable[] = "TAVROSPI_FAKE_REFUSE_LOAD";


void Log(const std::string& line) { fake::Log(self, line); }

std::string Args(int32_t length, unsigned flags) {
  char text[48];
  std::snprintf(text, sizeof text, "length=%ld flags=0x%x", static_cast<long>(length), flags);
  return text;
}

size_t Length(int32_t length) { return length > 0 ? static_cast<size_t>(length) : 0; }

// File input (flag bit 0 clear): `source` names the file and `length` is
// where the archive (or a member's stored bytes) begins in it. Up to 1 MiB
// from there is read, which holds every directory and member that tests
// write; the rest of a large file stays unread.
std::string ReadFileSpan(const char* path, int32_t offset) {
  std::string bytes;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER at;
  at.QuadPart = offset > 0 ? offset : 0;
  DWORD read = 0;
  bytes.resize(1 << 20);
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
      !ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr))
    read = 0;
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

// The bytes a call works on, from memory or from the file.
struct Input {
  std::string fromFile;
  const char* data;
  size_t length;
  Input(const char* source, int32_t length, unsigned flags) {
    if ((flags & 7) == PluginInputInMemory) {
      data = source;
      this->length = Length(length);
    } else {
      fromFile = ReadFileSpan(source, length);
      data = fromFile.data();
      this->length = fromFile.size();
    }
  }
};

bool Accepts(const char* head) { return fake::Accepts(self, head, 2048); }

// Copies text into a 200-byte name field; a text of 200 bytes or more
// fills it without a NUL.
void PutField(char (&field)[200], const std::string& text) {
  std::memcpy(field, text.data(), text.size() < sizeof field ? text.size() : sizeof field);
}

void FillRecord(PluginFileInfo& record, const fake_archive::Entry& entry) {
  std::memcpy(record.method, "FARC", 4);
  record.position = entry.position;
  record.packedSize = entry.packedSize;
  record.fileSize = entry.fileSize;
  PutField(record.path, entry.path);
  PutField(record.fileName, entry.fileName);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    self = instance;
#ifdef FAKE_REFUSE_RELOAD
    char refuse[4];
    if (GetEnvironmentVariableA(RefuseLoadVariable, refuse, sizeof refuse) != 0) {
      SetEnvironmentVariableA(RefuseLoadVariable, nullptr);
      return FALSE;
    }
#endif
  }
  return TRUE;
}

FAKE_EXPORT int __stdcall GetPluginInfo(int number, char* buffer, int size) {
  Log("GetPluginInfo number=" + std::to_string(number) + " size=" + std::to_string(size));
  static const char* const answers[] = {"00AM", "Fake archive plug-in", "*.far", "Fake archives"};
  if (number < 0 || number > 3 || size <= 0) return 0;
  int length = static_cast<int>(std::strlen(answers[number]));
  if (length > size - 1) length = size - 1;
  std::memcpy(buffer, answers[number], length);
  buffer[length] = '\0';
  return length;
}

#ifndef FAKE_NO_ISSUPPORTED
FAKE_EXPORT int __stdcall IsSupported(const char* fileName, void* head) {
  bool accepted = Accepts(static_cast<const char*>(head));
  Log(std::string("IsSupported name=") + fileName + " answer=" + (accepted ? "1" : "0"));
#ifdef FAKE_REFUSE_RELOAD
  if (accepted) SetEnvironmentVariableA(RefuseLoadVariable, "1");
#endif
  return accepted ? 1 : 0;
}
#endif

#ifndef FAKE_NO_GETARCHIVEINFO
FAKE_EXPORT int __stdcall GetArchiveInfo(const char* source, int32_t length, unsigned flags, HLOCAL* records) {
  Log("GetArchiveInfo " + Args(length, flags));
  std::vector<fake_archive::Entry> entries;
  Input input(source, length, flags);
  source = input.data;
  size_t size = input.length;
  if (!fake_archive::ReadDirectory(source, size, entries)) return 1;
  long result = fake::Number(source, size, "archiveinfo", 0);
  if (fake::Number(source, size, "nohandle", 0) != 0) return static_cast<int>(result);
  size_t count = entries.size() + (fake::Number(source, size, "noend", 0) != 0 ? 0 : 1);
  // Set on failure as well: the library frees whatever handle it gets.
  *records = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, count * sizeof(PluginFileInfo));
  if (*records == nullptr) return 4;
  auto* record = static_cast<PluginFileInfo*>(LocalLock(*records));
  for (size_t i = 0; i < entries.size(); ++i) FillRecord(record[i], entries[i]);
  LocalUnlock(*records);
  return static_cast<int>(result);
}
#endif

#ifndef FAKE_NO_GETFILEINFO
FAKE_EXPORT int __stdcall GetFileInfo(const char* source, int32_t length, const char* memberName, unsigned flags,
                                      PluginFileInfo* record) {
  Log("GetFileInfo " + Args(length, flags) + " name=" + memberName);
  std::vector<fake_archive::Entry> entries;
  uint32_t base = (flags & 7) == PluginInputInMemory ? 0 : static_cast<uint32_t>(length);
  Input input(source, length, flags);
  source = input.data;
  length = static_cast<int32_t>(input.length);
  if (!fake_archive::ReadDirectory(source, Length(length), entries)) return 1;
  for (const fake_archive::Entry& entry : entries) {
    std::string joined = entry.path + entry.fileName;
    bool same = (flags & PluginIgnoreCase) ? lstrcmpiA(joined.c_str(), memberName) == 0 : joined == memberName;
    if (!same) continue;
    FillRecord(*record, entry);
    record->position += base;  // from the file's first byte, as file input counts
    return 0;
  }
  // Unknown name: an empty record with result 0, or a failing result.
  long missing = fake::Number(source, Length(length), "missing", 1);
  if (missing == 0) std::memset(record, 0, sizeof *record);
  return static_cast<int>(missing);
}
#endif

#ifndef FAKE_NO_GETFILE
FAKE_EXPORT int __stdcall GetFile(const char* source, int32_t length, char* destination, unsigned flags,
                                  PluginProgress, int32_t) {
  fake_archive::Stored stored{};
  Input input(source, length, flags);
  bool readable = fake_archive::ReadStored(input.data, input.length, stored);
  Log("GetFile " + Args(length, flags) + " extracted=" + (readable ? std::to_string(stored.extractedLength) : "-"));
  if (!readable || (flags & PluginOutputToMemory) == 0) return 1;
  if (stored.options & fake_archive::OptionNoHandle) return stored.getFileResult;
  HLOCAL member = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, stored.extractedLength);
  if (member == nullptr) return 4;
  if (stored.extractedLength > 0) {
    size_t copied = stored.contentLength < stored.extractedLength ? stored.contentLength : stored.extractedLength;
    std::memcpy(LocalLock(member), stored.content, copied);
    LocalUnlock(member);
  }
  // Set on failure as well: the library frees whatever handle it gets.
  *reinterpret_cast<HLOCAL*>(destination) = member;
  return stored.getFileResult;
}
#endif
