// Writes data packs byte by byte: the "DPMX" header, the 32-byte directory
// entries and the members' bytes, placed inside a host file at any offset.
// No platform call, so that Windows test programs and native tools (the
// fuzz seeds) share it. Every word is written little-endian.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct PackMember {
  PackMember(std::string name, std::string bytes, std::optional<uint32_t> storedSize = std::nullopt,
             std::optional<uint32_t> storedOffset = std::nullopt)
      : name(std::move(name)), bytes(std::move(bytes)), storedSize(storedSize), storedOffset(storedOffset) {}

  std::string name;   // stored as given, so a test may store upper case; cut to the 24-byte field
  std::string bytes;  // the member's bytes, laid out after the previous member's
  std::optional<uint32_t> storedSize;    // the entry's size, when it is not bytes.size()
  std::optional<uint32_t> storedOffset;  // the entry's offset in the data area, when not where the bytes lie
};

struct PackShape {
  std::string magic = "DPMX";              // first four bytes (padded with zeros when shorter)
  std::optional<uint32_t> entryCount;      // the header's count, when it is not the number of members
  std::optional<uint32_t> dataOffset;      // the header's dataOffset, when not right after the directory;
                                           // the members' bytes start there when it lies further on
  uint32_t spareWord = 0;                  // header bytes 12-15
};

// The pack alone: header, one entry per member, then the members' bytes.
std::string WritePack(const std::vector<PackMember>& members, const PackShape& shape = {});

// A host file holding the pack from byte `offset` on: filler bytes first,
// then the pack, then `trailer`.
std::string PackInHostFile(const std::string& pack, uint32_t offset, const std::string& trailer = "");

// The locator text that names a pack at `offset` of `path`: "path,offset".
std::string PackLocatorText(const std::string& path, uint32_t offset);
