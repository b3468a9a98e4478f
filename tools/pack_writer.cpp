/*
 * Builds a data pack in memory and can place it inside a host file. The optional values in
 * PackShape and PackMember replace only what is recorded, so a pack can be made whose header or
 * entries disagree with its contents.
 */
#include "tools/pack_writer.h"

namespace {

constexpr size_t HeaderSize = 16;
// An entry is the 24-byte name followed by two 4-byte words, offset and size.
constexpr size_t EntrySize = 32;
constexpr size_t NameFieldSize = 24;

void AppendWord(std::string& out, uint32_t word) {
  // Lowest byte first: 0x130 becomes 30 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((word >> shift) & 0xFF);
}

}  // namespace

std::string WritePack(const std::vector<PackMember>& members, const PackShape& shape) {
  std::string pack = shape.magic.substr(0, 4);
  pack.resize(4, '\0');
  // With two members the directory ends at 16 + 2 * 32 = 80.
  uint32_t directoryEnd = static_cast<uint32_t>(HeaderSize + EntrySize * members.size());
  AppendWord(pack, shape.dataOffset.value_or(directoryEnd));
  AppendWord(pack, shape.entryCount.value_or(static_cast<uint32_t>(members.size())));
  AppendWord(pack, shape.spareWord);

  std::string data;
  for (const PackMember& member : members) {
    std::string name = member.name.substr(0, NameFieldSize);
    // Short names are filled with zeros; one of 24 bytes or more has no ending zero.
    name.resize(NameFieldSize, '\0');
    pack += name;
    // Offsets count from the start of the data area: members of 10 and 5 bytes get 0 and 10.
    AppendWord(pack, member.storedOffset.value_or(static_cast<uint32_t>(data.size())));
    AppendWord(pack, member.storedSize.value_or(static_cast<uint32_t>(member.bytes.size())));
    data += member.bytes;
  }
  // The members' bytes follow the directory, or start at dataOffset when
  // that lies further on.
  if (shape.dataOffset.has_value() && *shape.dataOffset > pack.size()) pack.resize(*shape.dataOffset, '\0');
  return pack + data;
}

std::string PackInHostFile(const std::string& pack, uint32_t offset, const std::string& trailer) {
  std::string host;
  host.reserve(offset + pack.size() + trailer.size());
  for (uint32_t i = 0; i < offset; ++i) host += static_cast<char>('A' + i % 26);
  return host + pack + trailer;
}

std::string PackLocatorText(const std::string& path, uint32_t offset) { return path + "," + std::to_string(offset); }
