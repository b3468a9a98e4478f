// Writes the seed corpus of picture_fuzz with the fake image plug-in's
// picture writer:
//   build/picture_seeds fuzz/corpus/picture_fuzz
// Each seed is the bits block's size, a palette count, then an information block.
#include <cstdio>
#include <string>

#include "tests/support/fake_picture.h"

namespace {

// Lays the value out lowest byte first, the order in which picture_fuzz reads it back: 1060
// (0x424) becomes the bytes 24 04 00 00, and -5 cast to unsigned becomes FB FF FF FF.
std::string Word(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: picture_seeds FOLDER\n");
    return 2;
  }
  struct Seed {
    const char* file;
    std::string settings;
    int32_t paletteCount;
  };
  // The counts 300 and -5 lie outside 0 to 256, the range that picture_fuzz requires
  // ClampPaletteCount to return unchanged.
  const Seed seeds[] = {
      {"rgb24", "width=4 height=3", 0},
      {"rgb24_top_down", "width=5 height=4 topdown=1", 0},
      {"bitfields32", "width=3 height=2 bits=32 compression=3", 0},
      {"indexed8", "width=6 height=5 bits=8 colors=256", 256},
      {"indexed4", "width=7 height=3 bits=4", 300},
      {"indexed1", "width=9 height=2 bits=1", -5},
      {"short_table", "width=4 height=3 bits=8 colors=256 infosize=1060", 16},
      {"huge", "width=2147483647 height=-2147483648 bitssize=64", 256},
      {"large_header", "width=4 height=3 headersize=124 infosize=140", 0},
      {"compressed", "width=4 height=3 bits=8 compression=1", 256},
  };
  for (const Seed& seed : seeds) {
    std::string file = fake::Magic + seed.settings + " \n";
    fake_picture::Shape shape = fake_picture::ShapeOf(file);
    std::string bits = fake_picture::BitsBlock(shape);
    // Only the size of the bits is stored, since the target allocates its own zeroed block of that
    // size modulo 1 MiB. The information block must start at byte 8 and come last, because its
    // size is whatever remains.
    std::string bytes = Word(static_cast<uint32_t>(bits.size())) + Word(static_cast<uint32_t>(seed.paletteCount)) +
                        fake_picture::InfoBlock(shape);
    std::string path = std::string(argv[1]) + "/" + seed.file;
    // The folder must already exist. Binary mode keeps bytes of value 10 from being expanded on
    // Windows.
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return 1;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  return 0;
}
