// make_samples: writes the demo's sample pictures into a folder.
//   make_samples OUTDIR
#include <cstdio>
#include <fstream>
#include <string>

#include "common/ansi_names.h"
#include "sample_pictures.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fputs("usage: make_samples OUTDIR\n\nWrites title.png, photo.bmp, inside.jpg and badge.tga into OUTDIR.\n",
               argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  std::string folder = argv[1];
  // The last character, not the last byte: 表 ends in 0x5C on code page 932.
  if (!folder.empty() && !EndsInSeparator(AnsiCodePageOfSystem(), folder.data(), folder.size())) folder += '\\';
  for (const SamplePicture& sample : MakeSamplePictures()) {
    std::string bytes = EncodeSample(sample);
    std::string path = folder + sample.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (bytes.empty() || !out) {
      std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
      return 3;
    }
    std::printf("  %-12s %3dx%-3d %7u bytes\n", sample.name.c_str(), sample.width, sample.height,
                static_cast<unsigned>(bytes.size()));
  }
  return 0;
}
