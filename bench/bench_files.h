// The benchmark's input files, written byte by byte: uncompressed 24-bit
// BMP pictures and ZIP archives of stored members. No platform call.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A bottom-up 24-bit BMP of width x height pixels with a colour ramp.
std::string WriteBmp(int width, int height);

// A ZIP archive of stored members, each name with its content.
struct ZipMember {
  std::string name;
  std::string content;
};
std::string WriteZip(const std::vector<ZipMember>& members);
