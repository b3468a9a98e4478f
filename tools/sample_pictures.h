// The demo's sample pictures: four small pictures of distinctive content
// (a gradient or flat colours, a frame, and a label saying what format the
// picture is and where the demo keeps it), and their encoding by file
// extension with stb_image_write. No platform call: the generator program
// and the CLI tests share it, the tests to know every pixel to expect.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SamplePicture {
  std::string name;       // file name; its extension picks the format
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top-down rows of red, green, blue
  bool lossy = false;        // JPEG: decoded pixels only come close
  bool fewColors = false;    // at most 256 colours: drawn through a colour table

  uint32_t Pixel(int x, int y) const;  // 0xRRGGBB
};

// title.png and badge.tga (kept in the demo's data pack), photo.bmp (on
// disk) and inside.jpg (in the demo's ZIP archive).
std::vector<SamplePicture> MakeSamplePictures();
const SamplePicture* FindSample(const std::vector<SamplePicture>& samples, const std::string& name);

// The picture's file bytes: PNG, BMP, TGA (uncompressed) or JPEG (quality
// 95) by the name's extension; empty for any other extension.
std::string EncodeSample(const SamplePicture& picture);
