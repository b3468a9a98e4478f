// The tiny archive format that the fake archive plug-in reads, with its
// writer (for tests) and its reader (for the fake). Header-only and free of
// Win32, so both sides share one definition. Layout, numbers little-endian:
//
//   FAKE <settings> \n          the first line of fake_format.h; besides
//                               accept=, the archive-wide answers:
//                                 archiveinfo=N  GetArchiveInfo's result
//                                 nohandle=1     GetArchiveInfo sets no handle
//                                 noend=1        no ending record
//                                 missing=N      GetFileInfo's result for an
//                                                unknown name (default 1;
//                                                0 gives an empty record)
//   "FARC" u32 count
//   count entries: u32 position, u32 packedSize, u32 fileSize,
//                  u32 pathLength, u32 fileNameLength, path, fileName
//   stored members, each: u32 extractedLength, i32 getFileResult,
//                  u32 options (1: GetFile sets no handle), content
//
// GetFile puts extractedLength bytes into its handle: the content, cut or
// padded with zero bytes.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fake_archive {

constexpr char DirectoryMagic[] = "FARC";
constexpr uint32_t StoredHeaderSize = 12;
constexpr uint32_t OptionNoHandle = 1;
constexpr uint32_t Unset = 0xFFFFFFFFu;

struct Member {
  std::string path, fileName, content;
  uint32_t extractedLength = Unset;  // default: content's size
  int32_t getFileResult = 0;
  bool getFileSetsNoHandle = false;
  // The directory's numbers, when a test wants other ones than the truth.
  uint32_t position = Unset, packedSize = Unset, fileSize = Unset;
};

inline void PutNumber(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline uint32_t GetNumber(const char* bytes) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return value;
}

inline std::string Write(const std::string& settings, const std::vector<Member>& members) {
  std::string line = "FAKE " + settings + " \n";
  size_t directorySize = 8;
  for (const Member& m : members) directorySize += 20 + m.path.size() + m.fileName.size();

  std::string directory = DirectoryMagic, stored;
  PutNumber(directory, static_cast<uint32_t>(members.size()));
  for (const Member& m : members) {
    uint32_t position = static_cast<uint32_t>(line.size() + directorySize + stored.size());
    uint32_t extracted = m.extractedLength != Unset ? m.extractedLength : static_cast<uint32_t>(m.content.size());
    PutNumber(stored, extracted);
    PutNumber(stored, static_cast<uint32_t>(m.getFileResult));
    PutNumber(stored, m.getFileSetsNoHandle ? OptionNoHandle : 0);
    stored += m.content;
    uint32_t packed = StoredHeaderSize + static_cast<uint32_t>(m.content.size());

    PutNumber(directory, m.position != Unset ? m.position : position);
    PutNumber(directory, m.packedSize != Unset ? m.packedSize : packed);
    PutNumber(directory, m.fileSize != Unset ? m.fileSize : extracted);
    PutNumber(directory, static_cast<uint32_t>(m.path.size()));
    PutNumber(directory, static_cast<uint32_t>(m.fileName.size()));
    directory += m.path + m.fileName;
  }
  return line + directory + stored;
}

struct Entry {
  uint32_t position, packedSize, fileSize;
  std::string path, fileName;
};

// The directory after the first line; false when the bytes hold none.
// Reads no further than `length` bytes.
inline bool ReadDirectory(const char* bytes, size_t length, std::vector<Entry>& entries) {
  const char* lineEnd = static_cast<const char*>(std::memchr(bytes, '\n', length));
  if (lineEnd == nullptr) return false;
  size_t at = static_cast<size_t>(lineEnd - bytes) + 1;
  auto left = [&] { return length - at; };
  if (left() < 8 || std::memcmp(bytes + at, DirectoryMagic, 4) != 0) return false;
  uint32_t count = GetNumber(bytes + at + 4);
  at += 8;
  entries.clear();
  for (uint32_t i = 0; i < count; ++i) {
    if (left() < 20) return false;
    Entry entry{GetNumber(bytes + at), GetNumber(bytes + at + 4), GetNumber(bytes + at + 8), {}, {}};
    uint32_t pathLength = GetNumber(bytes + at + 12), fileNameLength = GetNumber(bytes + at + 16);
    at += 20;
    if (pathLength > left() || fileNameLength > left() - pathLength) return false;
    entry.path.assign(bytes + at, pathLength);
    entry.fileName.assign(bytes + at + pathLength, fileNameLength);
    at += pathLength + fileNameLength;
    entries.push_back(entry);
  }
  return true;
}

struct Stored {
  uint32_t extractedLength;
  int32_t getFileResult;
  uint32_t options;
  const char* content;
  size_t contentLength;
};

// A member's stored bytes as GetFile receives them; false when too short.
inline bool ReadStored(const char* bytes, size_t length, Stored& stored) {
  if (length < StoredHeaderSize) return false;
  stored = Stored{GetNumber(bytes), static_cast<int32_t>(GetNumber(bytes + 4)), GetNumber(bytes + 8),
                  bytes + StoredHeaderSize, length - StoredHeaderSize};
  return true;
}

}  // namespace fake_archive
