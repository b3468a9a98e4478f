/*
 * Builds each file as one string in memory, sending numeric header fields through Put16 and Put32,
 * which append the low byte first whatever the machine's own order. WriteZip grows the member
 * records and the central directory side by side in one pass, then joins them. Sizes and offsets
 * must fit 32 bits, the member count 16.
 */
#include "bench_files.h"

namespace {

void Put16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

uint32_t Crc32(const std::string& bytes) {
  static uint32_t table[256];
  // Entry 1 marks the table as filled: it ends up nonzero, while entry 0 stays 0 for good.
  if (table[1] == 0)
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace

std::string WriteBmp(int width, int height) {
  // Rows are padded to a multiple of four bytes: a width of 5 gives 15 + 3 = 18, masked down to
  // 16.
  uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  uint32_t pixels = stride * static_cast<uint32_t>(height);
  std::string bmp = "BM";
  Put32(bmp, 54 + pixels);
  Put32(bmp, 0);
  Put32(bmp, 54);
  Put32(bmp, 40);
  Put32(bmp, static_cast<uint32_t>(width));
  Put32(bmp, static_cast<uint32_t>(height));
  Put16(bmp, 1);
  Put16(bmp, 24);
  for (int i = 0; i < 6; ++i) Put32(bmp, 0);
  bmp.reserve(bmp.size() + pixels);
  // One buffer serves all rows; the loop writes only width * 3 bytes, so the padding stays zero.
  std::string row(stride, '\0');
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      row[x * 3 + 0] = static_cast<char>(x * 7);
      row[x * 3 + 1] = static_cast<char>(y * 5);
      row[x * 3 + 2] = static_cast<char>((x + y) * 3);
    }
    bmp += row;
  }
  return bmp;
}

std::string WriteZip(const std::vector<ZipMember>& members) {
  std::string archive, directory;
  for (const ZipMember& member : members) {
    // Taken before the record is appended, so the directory entry points at the member's
    // signature.
    uint32_t offset = static_cast<uint32_t>(archive.size());
    uint32_t crc = Crc32(member.content), size = static_cast<uint32_t>(member.content.size());
    // The fields that both headers hold in the same order; a stored member's packed and unpacked
    // sizes are equal.
    auto common = [&](std::string& out) {
      Put16(out, 20);  // version needed
      Put16(out, 0);   // flags
      Put16(out, 0);   // stored
      Put16(out, 0);   // time
      Put16(out, 0x21);  // date: 1980-01-01
      Put32(out, crc);
      Put32(out, size);
      Put32(out, size);
      Put16(out, static_cast<uint32_t>(member.name.size()));
      Put16(out, 0);  // extra field
    };
    Put32(archive, 0x04034B50);
    common(archive);
    archive += member.name + member.content;

    Put32(directory, 0x02014B50);
    Put16(directory, 20);  // version made by
    common(directory);
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, offset);
    directory += member.name;
  }
  uint32_t directoryOffset = static_cast<uint32_t>(archive.size());
  archive += directory;
  Put32(archive, 0x06054B50);
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, static_cast<uint32_t>(members.size()));
  Put16(archive, static_cast<uint32_t>(members.size()));
  Put32(archive, static_cast<uint32_t>(directory.size()));
  Put32(archive, directoryOffset);
  Put16(archive, 0);
  return archive;
}
