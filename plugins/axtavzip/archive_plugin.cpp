// axtavzip.spi: an archive plug-in for ZIP files (stored and deflated
// members, ZIP64 end records). Each listed member's `position` is the offset
// of its local header, and `packedSize` runs from there to the end of its
// stored data, so that GetFile needs no byte outside that range.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "axtavzip/zip_directory.h"
#include "axtavzip/zip_extract.h"
#include "susie_plugin.h"
#include "shared/plugin_io.h"

#define PLUGIN_EXPORT extern "C" __declspec(dllexport)

using namespace shipped;

namespace {

const char* const InfoTexts[] = {"00AM", "Tavrospi ZIP archive plug-in (zlib)", "*.zip;*.cbz", "ZIP archive"};

constexpr size_t NameFieldBytes = sizeof PluginFileInfo{}.path - 1;  // 199 bytes and a NUL

int FromStatus(zip::Status status) {
  switch (status) {
    case zip::Status::Ok: return SpiOk;
    case zip::Status::NotZip:
    case zip::Status::Unsupported: return SpiUnknownFormat;
    case zip::Status::NoMemory: return SpiNoMemory;
    case zip::Status::Broken: break;
  }
  return SpiBrokenData;
}

std::wstring Widen(const std::string& text, UINT codePage) {
  if (text.empty()) return {};
  int count = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], count);
  return wide;
}

// The name in the system's ANSI code page: UTF-8 names are converted (a
// character that the code page lacks becomes its default character), other
// names pass as their bytes.
std::string ToAnsi(const zip::MemberName& name) {
  if (!name.utf8) return name.bytes;
  std::wstring wide = Widen(name.bytes, CP_UTF8);
  if (wide.empty()) return {};
  int count = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &ansi[0], count, nullptr, nullptr);
  return ansi;
}

// The longest prefix of at most `limit` bytes that ends on a character
// boundary of the ANSI code page.
size_t FitAnsi(const std::string& text, size_t limit) {
  size_t at = 0;
  while (at < text.size()) {
    size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[at])) && at + 1 < text.size() ? 2 : 1;
    if (at + step > limit) break;
    at += step;
  }
  return at;
}

void CopyField(const std::string& text, char (&field)[200]) {
  size_t length = FitAnsi(text, NameFieldBytes);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// Folder part (up to the last '/') and file part of an ANSI name. '/' never
// occurs as the second byte of a double-byte character, so the split is
// safe in every code page.
void SplitName(const std::string& ansi, std::string& folder, std::string& file) {
  size_t slash = ansi.rfind('/');
  folder = slash == std::string::npos ? std::string() : ansi.substr(0, slash + 1);
  file = slash == std::string::npos ? ansi : ansi.substr(slash + 1);
  for (char& c : folder) {
    if (c == '/') c = '\\';
  }
}

void MethodText(uint16_t method, uint8_t (&text)[8]) {
  char buffer[16];
  switch (method) {
    case zip::MethodStored: std::snprintf(buffer, sizeof buffer, "Store"); break;
    case zip::MethodDeflated: std::snprintf(buffer, sizeof buffer, "Deflate"); break;
    case 9: std::snprintf(buffer, sizeof buffer, "Deflt64"); break;
    case 12: std::snprintf(buffer, sizeof buffer, "BZip2"); break;
    case 14: std::snprintf(buffer, sizeof buffer, "LZMA"); break;
    case 93: std::snprintf(buffer, sizeof buffer, "Zstd"); break;
    case 95: std::snprintf(buffer, sizeof buffer, "XZ"); break;
    case 98: std::snprintf(buffer, sizeof buffer, "PPMd"); break;
    case 99: std::snprintf(buffer, sizeof buffer, "AES"); break;
    default: std::snprintf(buffer, sizeof buffer, "M%u", static_cast<unsigned>(method)); break;
  }
  std::memcpy(text, buffer, sizeof text);  // 7 characters at most, so the NUL fits
}

// Seconds since 1970: the extended timestamp where the archive has one,
// otherwise the DOS date and time, which are local time.
uint32_t Timestamp(const zip::CentralEntry& entry) {
  if (entry.hasUnixTime) return entry.unixTime > 0 ? static_cast<uint32_t>(entry.unixTime) : 0;
  FILETIME local, utc;
  if (!DosDateTimeToFileTime(entry.dosDate, entry.dosTime, &local) || !LocalFileTimeToFileTime(&local, &utc)) return 0;
  uint64_t ticks = static_cast<uint64_t>(utc.dwHighDateTime) << 32 | utc.dwLowDateTime;
  constexpr uint64_t UnixEpoch = 116444736000000000ull;  // 1970-01-01 in 100 ns ticks since 1601
  if (ticks < UnixEpoch) return 0;
  uint64_t seconds = (ticks - UnixEpoch) / 10000000;
  return seconds > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(seconds);
}

// One record per member, folders left out. Members whose sizes or
// position do not fit the record's 32-bit fields are left out too: a
// 32-bit host could not hold them anyway.
int BuildRecords(const SourceBytes& input, std::vector<PluginFileInfo>& records) {
  zip::Directory directory;
  if (int read = FromStatus(zip::ReadDirectory(input.data(), input.size(), directory))) return read;
  records.reserve(directory.entries.size());
  for (const zip::CentralEntry& entry : directory.entries) {
    if (zip::IsFolderEntry(entry)) continue;
    zip::MemberSpan span;
    if (int found = FromStatus(zip::FindMemberSpan(input.data(), input.size(), directory, entry, span))) return found;
    uint64_t position = input.fileOffset() + span.offset;
    if (entry.uncompressedSize > 0xFFFFFFFFu || span.size > 0xFFFFFFFFu || position > 0xFFFFFFFFu) continue;

    PluginFileInfo record{};
    MethodText(entry.method, record.method);
    record.position = static_cast<uint32_t>(position);
    record.packedSize = static_cast<uint32_t>(span.size);
    record.fileSize = static_cast<uint32_t>(entry.uncompressedSize);
    record.timestamp = Timestamp(entry);
    record.crc = entry.crc;
    std::string folder, file;
    SplitName(ToAnsi(entry.name), folder, file);
    CopyField(folder, record.path);
    CopyField(file, record.fileName);
    records.push_back(record);
  }
  return SpiOk;
}

// Names compare as the file system compares them: by code point, and
// without regard to case when asked; '/' in the wanted name stands for '\'.
bool SameName(const PluginFileInfo& record, const std::wstring& wanted, bool ignoreCase) {
  std::wstring stored = Widen(std::string(record.path) + record.fileName, CP_ACP);
  return CompareStringOrdinal(stored.data(), static_cast<int>(stored.size()), wanted.data(),
                              static_cast<int>(wanted.size()), ignoreCase ? TRUE : FALSE) == CSTR_EQUAL;
}

// A file part that names a file in the output folder and nothing else.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (size_t at = 0; at < name.size(); ++at) {
    BYTE c = static_cast<BYTE>(name[at]);
    if (IsDBCSLeadByte(c) && at + 1 < name.size()) {
      ++at;
      continue;
    }
    if (c < 0x20 || c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}

int WriteToFolder(const char* folder, const zip::MemberName& name, const zip::ByteBuffer& bytes) {
  std::string folderPart, file;
  SplitName(ToAnsi(name), folderPart, file);
  if (!IsPlainFileName(file)) return SpiWriteError;
  std::string path = folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += file;
  FileOwner output(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!output) return SpiWriteError;
  for (size_t at = 0; at < bytes.size();) {
    DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 24));
    DWORD written = 0;
    if (!WriteFile(output.get(), bytes.data() + at, piece, &written, nullptr) || written == 0) {
      output.reset();
      DeleteFileA(path.c_str());
      return SpiWriteError;
    }
    at += written;
  }
  return SpiOk;
}

// The member whose local header lies at `position` in the archive file:
// its central entry supplies sizes and CRC that a data descriptor would
// otherwise hide.
int ReadMemberOfFile(const SourceBytes& file, int32_t position, zip::LocalMember& member) {
  zip::Directory directory;
  if (int read = FromStatus(zip::ReadDirectory(file.data(), file.size(), directory))) return read;
  for (const zip::CentralEntry& entry : directory.entries) {
    zip::MemberSpan span;
    if (zip::FindMemberSpan(file.data(), file.size(), directory, entry, span) != zip::Status::Ok) continue;
    if (span.offset != static_cast<uint64_t>(position)) continue;
    return FromStatus(
        zip::ReadLocalMember(file.data() + span.offset, static_cast<size_t>(span.size), &entry, member));
  }
  return SpiInternalError;
}

}  // namespace

PLUGIN_EXPORT int __stdcall GetPluginInfo(int number, char* buffer, int size) {
  return AnswerInfo(InfoTexts, sizeof InfoTexts / sizeof InfoTexts[0], number, buffer, size);
}

// A ZIP file starts with a local header, with the end record of an empty
// archive, or with the marker that a single-part split archive begins with.
PLUGIN_EXPORT int __stdcall IsSupported(const char*, void* head) {
  return AnswerIsSupported(head, [](const uint8_t* bytes, size_t) {
    return std::memcmp(bytes, "PK\3\4", 4) == 0 || std::memcmp(bytes, "PK\5\6", 4) == 0 ||
           std::memcmp(bytes, "PK\7\10PK\3\4", 8) == 0 || std::memcmp(bytes, "PK00PK\3\4", 8) == 0;
  });
}

PLUGIN_EXPORT int __stdcall GetArchiveInfo(const char* source, int32_t length, unsigned flags, HLOCAL* handle) {
  return GuardPluginCall([&] {
    if (handle == nullptr) return SpiInternalError;
    *handle = nullptr;
    SourceBytes input;
    if (int opened = input.Open(source, length, flags)) return opened;
    std::vector<PluginFileInfo> records;
    if (int built = BuildRecords(input, records)) return built;
    // The array ends with a record whose first byte is 0.
    size_t bytes = (records.size() + 1) * sizeof(PluginFileInfo);
    LocalOwner block(LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, bytes));
    if (!block) return SpiNoMemory;
    void* target = LocalLock(block.get());
    if (target == nullptr) return SpiMemoryError;
    if (!records.empty()) std::memcpy(target, records.data(), records.size() * sizeof(PluginFileInfo));
    LocalUnlock(block.get());
    *handle = block.release();
    return SpiOk;
  });
}

PLUGIN_EXPORT int __stdcall GetFileInfo(const char* source, int32_t length, const char* memberName, unsigned flags,
                                        PluginFileInfo* record) {
  return GuardPluginCall([&] {
    if (record == nullptr || memberName == nullptr) return SpiInternalError;
    *record = PluginFileInfo{};
    SourceBytes input;
    if (int opened = input.Open(source, length, flags)) return opened;
    std::vector<PluginFileInfo> records;
    if (int built = BuildRecords(input, records)) return built;
    std::wstring wanted = Widen(memberName, CP_ACP);
    for (wchar_t& c : wanted) {
      if (c == L'/') c = L'\\';
    }
    for (const PluginFileInfo& candidate : records) {
      if (SameName(candidate, wanted, (flags & PluginIgnoreCase) != 0)) {
        *record = candidate;
        return SpiOk;
      }
    }
    return SpiInternalError;
  });
}

// With flag bit 0 set, `source` holds `length` bytes from a member's
// `position` on (at least its `packedSize`); otherwise `source` names the
// archive file and `length` is the member's `position`. Flag bits 8 to 10:
// 1, `destination` receives a local memory handle of the extracted bytes;
// 0, `destination` names a folder where the member is written under its
// file part.
PLUGIN_EXPORT int __stdcall GetFile(const char* source, int32_t length, char* destination, unsigned flags,
                                    PluginProgress progress, int32_t userData) {
  return GuardPluginCall([&] {
    if (destination == nullptr) return SpiInternalError;
    unsigned output = (flags >> 8) & 7;
    if (output > 1) return SpiInternalError;
    HLOCAL* handle = output == 1 ? reinterpret_cast<HLOCAL*>(destination) : nullptr;
    if (handle != nullptr) *handle = nullptr;
    if (progress != nullptr && progress(0, 1, userData) != 0) return SpiAborted;

    SourceBytes input;
    zip::LocalMember member;
    if (flags & PluginInputInMemory) {
      if (int opened = input.Open(source, length, flags)) return opened;
      if (int read = FromStatus(zip::ReadLocalMember(input.data(), input.size(), nullptr, member))) return read;
    } else {
      if (int opened = input.Open(source, 0, flags)) return opened;
      if (length < 0) return SpiInternalError;
      if (int read = ReadMemberOfFile(input, length, member)) return read;
    }
    zip::ByteBuffer bytes;
    if (int extracted = FromStatus(zip::Extract(member, bytes))) return extracted;
    if (progress != nullptr && progress(1, 1, userData) != 0) return SpiAborted;

    if (handle == nullptr) return WriteToFolder(destination, member.name, bytes);
    // At least one byte, so that an empty member's handle can still be locked.
    LocalOwner block(LocalAlloc(LMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size()));
    if (!block) return SpiNoMemory;
    void* target = LocalLock(block.get());
    if (target == nullptr) return SpiMemoryError;
    if (!bytes.empty()) std::memcpy(target, bytes.data(), bytes.size());
    LocalUnlock(block.get());
    *handle = block.release();
    return SpiOk;
  });
}
