#include "axtavzip/zip_directory.h"

#include <zlib.h>

#include <new>

namespace zip {
namespace {

constexpr uint32_t SignatureLocal = 0x04034b50;
constexpr uint32_t SignatureCentral = 0x02014b50;
constexpr uint32_t SignatureEnd = 0x06054b50;
constexpr uint32_t SignatureEnd64 = 0x06064b50;
constexpr uint32_t SignatureLocator64 = 0x07064b50;
constexpr size_t EndSize = 22, Locator64Size = 20, End64Size = 56, CentralSize = 46, LocalSize = 30;
constexpr uint16_t ExtraZip64 = 0x0001, ExtraTimestamp = 0x5455, ExtraUnicodePath = 0x7075;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

// Calls visit(id, data, size) for each extra field; a field that runs past
// the end of the extra bytes ends the walk.
template <class Visit>
void ForEachExtra(const uint8_t* extra, size_t length, Visit visit) {
  while (length >= 4) {
    uint16_t id = Le16(extra), size = Le16(extra + 2);
    if (size > length - 4) return;
    visit(id, extra + 4, static_cast<size_t>(size));
    extra += 4 + size;
    length -= 4 + size;
  }
}

// Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF)
// with at least one byte outside ASCII.
bool IsNonAsciiUtf8(const uint8_t* text, size_t length) {
  bool nonAscii = false;
  for (size_t i = 0; i < length;) {
    uint8_t lead = text[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    nonAscii = true;
    size_t extra;
    uint32_t low = 0x80, high = 0xBF;  // allowed range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (length - i - 1 < extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      uint8_t next = text[i + k];
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += extra + 1;
  }
  return nonAscii;
}

MemberName DecodeName(const uint8_t* raw, size_t rawLength, uint16_t flags, const uint8_t* extra,
                      size_t extraLength) {
  MemberName name;
  name.bytes.assign(reinterpret_cast<const char*>(raw), rawLength);
  if (flags & FlagUtf8) {
    name.utf8 = true;
    return name;
  }
  // The Unicode path field holds version 1, the CRC of the stored name, and
  // the UTF-8 name; a CRC that does not match means the name was changed
  // by a tool that did not know the field, and the field is stale.
  bool fromField = false;
  ForEachExtra(extra, extraLength, [&](uint16_t id, const uint8_t* data, size_t size) {
    if (fromField || id != ExtraUnicodePath || size < 5 || data[0] != 1) return;
    uint32_t nameCrc = static_cast<uint32_t>(crc32(0L, raw, static_cast<uInt>(rawLength)));
    if (Le32(data + 1) != nameCrc) return;
    name.bytes.assign(reinterpret_cast<const char*>(data + 5), size - 5);
    fromField = true;
  });
  name.utf8 = fromField || IsNonAsciiUtf8(raw, rawLength);
  return name;
}

// The ZIP64 extended information field holds, in this order, each of the
// given fields whose 32-bit form was all ones. False when it lacks one.
bool ApplyZip64(const uint8_t* extra, size_t extraLength, uint64_t* const* fields, const bool* wanted,
                size_t count) {
  bool needed = false;
  for (size_t i = 0; i < count; ++i) needed = needed || wanted[i];
  if (!needed) return true;
  bool found = false, complete = false;
  ForEachExtra(extra, extraLength, [&](uint16_t id, const uint8_t* data, size_t size) {
    if (found || id != ExtraZip64) return;
    found = true;
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!wanted[i]) continue;
      if (size - at < 8) return;
      *fields[i] = Le64(data + at);
      at += 8;
    }
    complete = true;
  });
  return complete;
}

// The end record: the last signature within the final 64 KB whose comment
// fits in the span.
bool FindEnd(const uint8_t* bytes, size_t length, size_t& position) {
  if (length < EndSize) return false;
  size_t lowest = length - EndSize > 0xFFFF ? length - EndSize - 0xFFFF : 0;
  for (size_t at = length - EndSize + 1; at-- > lowest;) {
    if (Le32(bytes + at) == SignatureEnd && Le16(bytes + at + 20) <= length - EndSize - at) {
      position = at;
      return true;
    }
  }
  return false;
}

Status ReadEntry(const uint8_t* record, size_t available, CentralEntry& entry, size_t& recordSize) {
  if (available < CentralSize || Le32(record) != SignatureCentral) return Status::Broken;
  size_t nameLength = Le16(record + 28), extraLength = Le16(record + 30), commentLength = Le16(record + 32);
  if (nameLength + extraLength + commentLength > available - CentralSize) return Status::Broken;
  recordSize = CentralSize + nameLength + extraLength + commentLength;
  const uint8_t* name = record + CentralSize;
  const uint8_t* extra = name + nameLength;

  entry.flags = Le16(record + 8);
  entry.method = Le16(record + 10);
  entry.dosTime = Le16(record + 12);
  entry.dosDate = Le16(record + 14);
  entry.crc = Le32(record + 16);
  entry.compressedSize = Le32(record + 20);
  entry.uncompressedSize = Le32(record + 24);
  entry.localHeaderOffset = Le32(record + 42);
  uint64_t* fields[] = {&entry.uncompressedSize, &entry.compressedSize, &entry.localHeaderOffset};
  bool wanted[] = {entry.uncompressedSize == 0xFFFFFFFF, entry.compressedSize == 0xFFFFFFFF,
                   entry.localHeaderOffset == 0xFFFFFFFF};
  if (!ApplyZip64(extra, extraLength, fields, wanted, 3)) return Status::Broken;

  // In the central directory the extended timestamp carries only the
  // modification time: a flags byte with bit 0 set, then the time.
  ForEachExtra(extra, extraLength, [&](uint16_t id, const uint8_t* data, size_t size) {
    if (entry.hasUnixTime || id != ExtraTimestamp || size < 5 || !(data[0] & 1)) return;
    entry.hasUnixTime = true;
    entry.unixTime = static_cast<int32_t>(Le32(data + 1));
  });
  entry.name = DecodeName(name, nameLength, entry.flags, extra, extraLength);
  return Status::Ok;
}

}  // namespace

Status ReadDirectory(const uint8_t* bytes, size_t length, Directory& directory) {
  directory = Directory{};
  size_t end;
  if (!FindEnd(bytes, length, end)) return Status::NotZip;
  uint64_t disk = Le16(bytes + end + 4), directoryDisk = Le16(bytes + end + 6);
  uint64_t diskEntries = Le16(bytes + end + 8), totalEntries = Le16(bytes + end + 10);
  uint64_t directorySize = Le32(bytes + end + 12), directoryOffset = Le32(bytes + end + 16);
  uint64_t directoryEnd = end;
  bool zip64 = false;

  if (end >= Locator64Size && Le32(bytes + end - Locator64Size) == SignatureLocator64) {
    const uint8_t* locator = bytes + end - Locator64Size;
    if (Le32(locator + 16) > 1) return Status::Unsupported;  // spread over several disks
    // The ZIP64 end record lies where the locator says, counted from the
    // archive's start, or, when bytes precede the archive, right before the locator.
    uint64_t limit = end - Locator64Size;
    uint64_t record = Le64(locator + 8);
    if (limit < End64Size) return Status::Broken;
    if (record > limit - End64Size || Le32(bytes + record) != SignatureEnd64) record = limit - End64Size;
    if (Le32(bytes + record) != SignatureEnd64) return Status::Broken;
    const uint8_t* end64 = bytes + record;
    disk = Le32(end64 + 16);
    directoryDisk = Le32(end64 + 20);
    diskEntries = Le64(end64 + 24);
    totalEntries = Le64(end64 + 32);
    directorySize = Le64(end64 + 40);
    directoryOffset = Le64(end64 + 48);
    directoryEnd = record;
    zip64 = true;
  }
  if (disk != 0 || directoryDisk != 0 || diskEntries != totalEntries) return Status::Unsupported;
  if (directorySize > directoryEnd) return Status::Broken;
  uint64_t directoryStart = directoryEnd - directorySize;
  if (directoryOffset > directoryStart) return Status::Broken;
  directory.base = directoryStart - directoryOffset;
  if (totalEntries > directorySize / CentralSize) return Status::Broken;

  // The count is bounded by the directory's bytes above, so the entries
  // take memory in proportion to the archive itself.
  directory.entries.reserve(static_cast<size_t>(totalEntries));
  for (uint64_t at = directoryStart; at < directoryEnd;) {
    CentralEntry entry;
    size_t recordSize = 0;
    Status status = ReadEntry(bytes + at, static_cast<size_t>(directoryEnd - at), entry, recordSize);
    if (status != Status::Ok) return status;
    directory.entries.push_back(std::move(entry));
    at += recordSize;
  }
  // Writers without ZIP64 records keep only the low 16 bits of a larger count.
  uint64_t found = directory.entries.size();
  if (found != totalEntries && (zip64 || (found & 0xFFFF) != totalEntries)) return Status::Broken;
  return Status::Ok;
}

bool IsFolderEntry(const CentralEntry& entry) {
  return !entry.name.bytes.empty() && entry.name.bytes.back() == '/' && entry.uncompressedSize == 0;
}

Status FindMemberSpan(const uint8_t* bytes, size_t length, const Directory& directory, const CentralEntry& entry,
                      MemberSpan& span) {
  if (directory.base > length || entry.localHeaderOffset > length - directory.base) return Status::Broken;
  uint64_t header = directory.base + entry.localHeaderOffset;
  if (length - header < LocalSize || Le32(bytes + header) != SignatureLocal) return Status::Broken;
  uint64_t dataStart = header + LocalSize + Le16(bytes + header + 26) + Le16(bytes + header + 28);
  if (dataStart > length || entry.compressedSize > length - dataStart) return Status::Broken;
  span.offset = header;
  span.size = dataStart + entry.compressedSize - header;
  return Status::Ok;
}

Status ReadLocalMember(const uint8_t* bytes, size_t length, const CentralEntry* central, LocalMember& member) {
  member = LocalMember{};
  if (length < LocalSize || Le32(bytes) != SignatureLocal) return Status::Broken;
  size_t nameLength = Le16(bytes + 26), extraLength = Le16(bytes + 28);
  if (nameLength + extraLength > length - LocalSize) return Status::Broken;
  const uint8_t* name = bytes + LocalSize;
  const uint8_t* extra = name + nameLength;
  member.flags = Le16(bytes + 6);
  member.method = Le16(bytes + 8);
  member.name = DecodeName(name, nameLength, member.flags, extra, extraLength);
  member.data = extra + extraLength;
  uint64_t available = length - LocalSize - nameLength - extraLength;

  if (central != nullptr) {
    member.compressedSize = central->compressedSize;
    member.uncompressedSize = central->uncompressedSize;
    member.crc = central->crc;
    member.sizeKnown = true;
  } else if (!(member.flags & FlagDataDescriptor)) {
    member.crc = Le32(bytes + 14);
    member.compressedSize = Le32(bytes + 18);
    member.uncompressedSize = Le32(bytes + 22);
    uint64_t* fields[] = {&member.uncompressedSize, &member.compressedSize};
    bool wanted[] = {member.uncompressedSize == 0xFFFFFFFF, member.compressedSize == 0xFFFFFFFF};
    if (!ApplyZip64(extra, extraLength, fields, wanted, 2)) return Status::Broken;
    member.sizeKnown = true;
  } else {
    member.compressedSize = available;
  }
  if (member.compressedSize > available) return Status::Broken;
  return Status::Ok;
}

}  // namespace zip
