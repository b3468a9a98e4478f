// ZIP records, read from a byte span with no Win32 call: the end records
// (with their ZIP64 forms), the central directory, and local headers. Every
// reader takes the span and its length and reads nothing outside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zip {

enum class Status { Ok, NotZip, Broken, Unsupported, NoMemory };

constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagDataDescriptor = 0x0008;  // sizes and CRC follow the data, not in the local header
constexpr uint16_t FlagStrongEncryption = 0x0040;
constexpr uint16_t FlagUtf8 = 0x0800;

// A member's name: the stored bytes, or the UTF-8 form when the name is
// flagged as UTF-8, carries a Unicode path field whose checksum matches, or
// is valid UTF-8 with some non-ASCII byte (Info-ZIP stores UTF-8 names on
// Unix without the flag). Separators are '/'.
struct MemberName {
  std::string bytes;
  bool utf8 = false;
};

struct CentralEntry {
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dosTime = 0, dosDate = 0;
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint64_t localHeaderOffset = 0;  // from the start of the archive
  bool hasUnixTime = false;
  int32_t unixTime = 0;  // modification time from the extended timestamp field
  MemberName name;
};

struct Directory {
  // Where the archive starts within the span: non-zero when other bytes
  // come before it (a self-extracting stub) and its offsets do not count them.
  uint64_t base = 0;
  std::vector<CentralEntry> entries;  // in directory order, directories included
};

// Finds the end record within the last 64 KB of the span, follows the ZIP64
// end records where present, and reads every central directory entry.
Status ReadDirectory(const uint8_t* bytes, size_t length, Directory& directory);

// True for an entry that only stands for a folder.
bool IsFolderEntry(const CentralEntry& entry);

// The bytes of one member from its local header on: `size` covers the
// local header, its name and extra field and the stored data, and nothing
// after (no data descriptor).
struct MemberSpan {
  uint64_t offset = 0;  // within the span that ReadDirectory was given
  uint64_t size = 0;
};
Status FindMemberSpan(const uint8_t* bytes, size_t length, const Directory& directory, const CentralEntry& entry,
                      MemberSpan& span);

// A member as its local header gives it, from bytes that start at the
// header and end with the stored data.
struct LocalMember {
  uint16_t flags = 0;
  uint16_t method = 0;
  MemberName name;
  const uint8_t* data = nullptr;  // the stored bytes
  uint64_t compressedSize = 0;
  bool sizeKnown = false;  // false: only a data descriptor (after the span) holds the sizes and CRC
  uint64_t uncompressedSize = 0;
  uint32_t crc = 0;
};

// With a data descriptor, the stored data runs to the end of the span, and
// `central`, when given, supplies the sizes and CRC.
Status ReadLocalMember(const uint8_t* bytes, size_t length, const CentralEntry* central, LocalMember& member);

}  // namespace zip
