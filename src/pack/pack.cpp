#include "pack/pack.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "common/owners.h"
#include "pack/pack_format.h"
#include "pack/pack_state.h"

PackState packState{};

namespace {

// Reads `length` bytes from the stream's position; the count actually read.
size_t ReadRecord(std::ifstream& stream, unsigned char* destination, size_t length) {
  stream.read(reinterpret_cast<char*>(destination), static_cast<std::streamsize>(length));
  return static_cast<size_t>(stream.gcount());
}

// Reads the header at baseOffset of packPath into the pack state.
int32_t ReadPackHeader(PackState& pack) {
  std::ifstream stream(pack.packPath, std::ios::binary);
  if (!stream.is_open()) return -1;
  if (pack.baseOffset > 0) stream.seekg(pack.baseOffset);
  PackHeader header;
  if (!DecodePackHeader(pack.recordBuffer, ReadRecord(stream, pack.recordBuffer, PackHeaderSize), header)) return -1;
  pack.dataStart = int64_t{pack.baseOffset} + header.dataOffset;
  pack.entryCount = static_cast<int32_t>(header.entryCount);
  if (!HasPackMagic(header)) return -1;
  pack.packValid = 1;
  return 0;
}

// The size of the first entry whose name equals `name` under the system
// locale, ignoring case and non-spacing marks; nothing when the name is not
// in the pack that the locator names, or that pack cannot be read. Every
// handle and buffer is released before it returns.
std::optional<uint32_t> LookUpEntrySize(const char* name, const char* locator) {
  if (name == nullptr || locator == nullptr) return std::nullopt;
  if (std::strlen(name) > PackTextCapacity - 1) return std::nullopt;  // longer than any stored name
  LocatorParts parts = ReadLocator(locator);
  if (parts.path.size() > PackTextCapacity - 1) return std::nullopt;  // the same limit as OpenPack's
  PackOffset offset = ParseOffsetText(parts.offsetText.data(), parts.offsetText.size());
  if (!offset.fits) return std::nullopt;

  FileOwner file(CreateFileA(parts.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  // A negative offset is no position: the header is read at byte 0.
  int64_t headerAt = offset.value > 0 ? offset.value : 0;
  if (headerAt > 0 && SetFilePointer(file.get(), offset.value, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
    return std::nullopt;

  unsigned char headerBytes[PackHeaderSize];
  DWORD read = 0;
  if (!ReadFile(file.get(), headerBytes, sizeof headerBytes, &read, nullptr)) return std::nullopt;
  PackHeader header;
  if (!DecodePackHeader(headerBytes, read, header)) return std::nullopt;

  // The directory is read only as far as the file goes.
  LARGE_INTEGER fileSize;
  if (!GetFileSizeEx(file.get(), &fileSize)) return std::nullopt;
  int64_t afterHeader = fileSize.QuadPart - headerAt - static_cast<int64_t>(PackHeaderSize);
  uint64_t wanted = uint64_t{header.entryCount} * PackEntrySize;
  if (afterHeader < static_cast<int64_t>(wanted)) wanted = afterHeader > 0 ? static_cast<uint64_t>(afterHeader) : 0;
  if (wanted == 0) return std::nullopt;
  if (wanted > MAXDWORD - PackEntrySize) return std::nullopt;  // no buffer of that size in this process

  std::unique_ptr<unsigned char[]> directory(new (std::nothrow) unsigned char[static_cast<size_t>(wanted)]);
  if (directory == nullptr) return std::nullopt;
  if (!ReadFile(file.get(), directory.get(), static_cast<DWORD>(wanted), &read, nullptr)) return std::nullopt;

  PackEntry entry;
  auto sameName = [name](const PackEntry& candidate) {
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE | NORM_IGNORENONSPACE, name, -1, candidate.name,
                          static_cast<int>(PackNameFieldSize)) == CSTR_EQUAL;
  };
  if (!FindFirstEntry(directory.get(), read, header.entryCount, sameName, entry)) return std::nullopt;
  return entry.size;
}

}  // namespace

int32_t OpenPack(char* locator) {
  PackState& pack = packState;
  LocatorParts parts;
  if (locator != nullptr) parts = SplitLocator(locator);
  // A recorded pack with entries stays in force while the locator that it
  // came from is held: the size lookup reads the locator at every call, so
  // the bytes must come from the pack that the locator names.
  if (pack.packValid != 0 && pack.entryCount != 0 && locator != nullptr && parts == pack.packSource) return 0;
  // Without a locator (before SpiInit, after SpiExit) the size lookup finds
  // nothing, so no bytes may come from a pack recorded earlier either.
  if (locator == nullptr) {
    pack.dataStart = 0;
    pack.packValid = 0;
    return -1;
  }

  pack.dataStart = 0;
  pack.packValid = 0;
  pack.packSource = parts;
  PackOffset offset = ParseOffsetText(parts.offsetText.data(), parts.offsetText.size());
  pack.baseOffset = offset.fits ? offset.value : 0;
  if (!offset.fits || offset.value < 0) {
    pack.baseOffset = 0;
    return -1;
  }
  // A path that does not fit is not opened at all, rather than cut short.
  if (parts.path.size() > PackTextCapacity - 1) {
    pack.packPath[0] = '\0';
    return -1;
  }
  std::memcpy(pack.packPath, parts.path.c_str(), parts.path.size() + 1);
  return ReadPackHeader(pack);
}

uint32_t FindPackEntrySize(const char* name, const char* locator) {
  // The answer travels in the last-error code, so it is set after the
  // lookup has released its handle and buffer, as the very last call.
  std::optional<uint32_t> size = LookUpEntrySize(name, locator);
  SetLastError(size.has_value() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  return size.value_or(0);
}

int32_t SeekPackEntry(const char* name) {
  PackState& pack = packState;
  char lowered[PackTextCapacity];
  if (!LowerWantedName(name, lowered)) return -1;
  std::ifstream& stream = pack.packStream;
  if (stream.is_open()) stream.close();
  stream.clear();
  stream.open(pack.packPath, std::ios::binary);
  if (!stream.is_open()) return -1;
  stream.seekg(int64_t{pack.baseOffset} + static_cast<int64_t>(PackHeaderSize));
  // The count is read as unsigned: a count that the file cannot hold ends
  // where the entries that are there end.
  uint32_t count = static_cast<uint32_t>(pack.entryCount);
  for (uint32_t index = 0; index < count; ++index) {
    PackEntry entry;
    if (!DecodePackEntry(pack.recordBuffer, ReadRecord(stream, pack.recordBuffer, PackEntrySize), entry)) break;
    if (StoredNameEquals(entry, lowered)) {
      pack.entryOffset = entry.offset;
      stream.seekg(pack.dataStart + entry.offset);
      return 0;
    }
  }
  stream.close();
  return -1;
}
