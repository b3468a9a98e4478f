// Writes the seed corpus of pack_fuzz with the tests' pack writer:
//   build/pack_seeds fuzz/corpus/pack_fuzz
// Each seed is a locator line, a wanted-name line, then a pack.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/pack_writer.h"

namespace {

struct Seed {
  const char* file;
  std::string locator;
  std::string wanted;
  std::string pack;
};

std::string Shaped(const std::vector<PackMember>& members, uint32_t entryCount) {
  PackShape shape;
  shape.entryCount = entryCount;
  return WritePack(members, shape);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pack_seeds FOLDER\n");
    return 2;
  }
  std::vector<PackMember> members = {{"title.bmp", "BM pixels"}, {"Upper.txt", "upper"}, {"empty.bin", ""}};
  PackShape lowerMagic;
  lowerMagic.magic = "dpmx";
  const Seed seeds[] = {
      {"plain", "pack.dat,512", "TITLE.BMP", WritePack(members)},
      {"upper_stored", " pack.dat, +16x", "Upper.txt", WritePack(members)},
      {"no_comma", "pack.dat", "empty.bin", WritePack({})},
      {"overflow_offset", "p,99999999999", "a", WritePack({{"a", "b"}})},
      {"negative_count", "p,-1", "b", Shaped({{"a", "1"}, {"b", "2"}}, 0xFFFFFFFFu)},
      {"count_past_end", "p,0", "z", Shaped({{"a", "1"}}, 5)},
      {"lower_magic", "p,0", "a", WritePack({{"a", "1"}}, lowerMagic)},
      {"short_entry", "p,0", "a", WritePack({{"a", ""}}).substr(0, 40)},
      {"member_past_end", "p,0", "a", WritePack({{"a", "x", 1000u}})},
      // Code page 932: アイコン.PNG, whose second bytes are 'A', 'C', 'R',
      // beside its byte-lowered form; a stored name with bytes after its zero.
      {"shift_jis", "p,0", "\x83\x41\x83\x43\x83\x52\x83\x93.PNG",
       WritePack({{"\x83\x61\x83\x63\x83\x72\x83\x93.png", "1"}, {"\x83\x41\x83\x43\x83\x52\x83\x93.png", "2"}})},
      {"tail_after_zero", "p,0", "TAIL.FAK", WritePack({{std::string("tail.fak\0junk", 13), "t"}})},
  };
  for (const Seed& seed : seeds) {
    std::string path = std::string(argv[1]) + "/" + seed.file;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
      std::perror(path.c_str());
      return 1;
    }
    std::string bytes = seed.locator + "\n" + seed.wanted + "\n" + seed.pack;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  return 0;
}
