// What make_samples.sh writes: the pictures, with the reference each was
// made from and what the image plug-in must return for it, and the members
// of the tree that it zips.
#pragma once
#include <windows.h>

#include <map>
#include <string>

#include "support/shipped_samples.h"

struct PictureCase {
  const char* file;
  const char* reference;
  int bitCount;  // of the bitmap that the plug-in returns
  int largest;   // greatest difference allowed in one channel
  double mean;   // mean difference allowed over all channels
};

// Lossless formats must match exactly. JPEG (quality 92, chroma halved) is
// held to every channel within 48 of the source and 6 on average.
inline const PictureCase Pictures[] = {
    {"colour.png", "colour", 24, 0, 0},
    {"colour_interlaced.png", "colour", 24, 0, 0},
    {"colour_16bit.png", "colour", 24, 0, 0},
    {"alpha.png", "alpha", 32, 0, 0},
    {"few.png", "few", 8, 0, 0},
    {"fewclear.png", "fewclear", 8, 0, 0},
    {"grey.png", "grey", 8, 0, 0},
    {"colour.jpg", "colour", 24, 48, 6},
    {"colour_progressive.jpg", "colour", 24, 48, 6},
    {"grey.jpg", "grey", 8, 48, 6},
    {"colour.bmp", "colour", 24, 0, 0},
    {"few.bmp", "few", 8, 0, 0},
    {"alpha.bmp", "alpha", 32, 0, 0},
    {"few.gif", "few", 8, 0, 0},
    {"fewclear.gif", "fewclear", 8, 0, 0},
    {"colour.tga", "colour", 24, 0, 0},
    {"colour_rle.tga", "colour", 24, 0, 0},
    {"alpha.tga", "alpha", 32, 0, 0},
    {"few.tga", "few", 8, 0, 0},
    {"colour.psd", "colour", 24, 0, 0},
    {"colour.ppm", "colour", 24, 0, 0},
    {"grey.pgm", "grey", 8, 0, 0},
    // 16-bit PNM: the decoder once widened its channels past its own buffer.
    {"colour_16bit.ppm", "colour", 24, 0, 0},
    {"grey_16bit.pgm", "grey", 8, 0, 0},
};

inline std::string Ansi(const wchar_t* text) {
  char buffer[400] = {};
  WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
  return buffer;
}

// Every file of the tree is dated so (2023-11-14 22:13:20 UTC).
constexpr uint32_t SampleTime = 1700000000;

// The tree that make_samples.sh zips: member name, as the archive plug-in
// gives it, -> contents. Folders are not members.
inline std::map<std::string, std::string> TreeMembers() {
  return {
      {"readme.txt", "Read me first.\n"},
      {"empty.txt", ""},
      {Ansi(L"caf\u00e9.txt"), "caf\xc3\xa9\n"},
      {"raw\xe9.txt", "raw name\n"},  // not UTF-8: its bytes pass unchanged
      {"pics\\colour.png", ReadSample("colour.png")},
      {"pics\\few.gif", ReadSample("few.gif")},
      {"pics\\deep\\er\\alpha.png", ReadSample("alpha.png")},
  };
}
