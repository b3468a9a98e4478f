/*
 * Draws the demo pictures in memory and encodes them with stb_image_write. A Canvas paints into
 * the pixel rows of a SamplePicture, with later strokes covering earlier ones. MakeSamplePictures
 * builds the set, and EncodeSample turns one picture into file bytes in the format that its name's
 * extension picks. Drawing uses whole numbers and fixed colours, so each run gives the same
 * pixels.
 */
#include "sample_pictures.h"

#include <cstring>

#include "stb_image_write.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include "stb_easy_font.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// Holds a reference to the picture, which must outlive the canvas. Constructing one sets the size
// and clears the pixels to black.
class Canvas {
 public:
  Canvas(SamplePicture& picture, int width, int height) : picture_(picture) {
    picture.width = width;
    picture.height = height;
    picture.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  }
  void Set(int x, int y, Rgb c) {
    // Points outside the picture are dropped, so Rect, Frame and Text may run over the edges
    // without checks of their own.
    if (x < 0 || y < 0 || x >= picture_.width || y >= picture_.height) return;
    uint8_t* p = &picture_.rgb[(static_cast<size_t>(y) * picture_.width + x) * 3];
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
  }
  // x1 and y1 are exclusive: Rect(0, 0, 192, 120) covers a 192x120 picture exactly.
  void Rect(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, c);
  }
  // A frame `thickness` pixels wide along the edges.
  void Frame(int thickness, Rgb c) {
    int w = picture_.width, h = picture_.height;
    Rect(0, 0, w, thickness, c);
    Rect(0, h - thickness, w, h, c);
    Rect(0, 0, thickness, h, c);
    Rect(w - thickness, 0, w, h, c);
  }
  // Text centred horizontally with its top at y, each font pixel a
  // scale x scale square.
  void Text(const std::string& text, int y, int scale, Rgb c) {
    // stb_easy_font takes a writable, zero-ended char pointer, hence the copy.
    std::vector<char> chars(text.begin(), text.end());
    chars.push_back('\0');
    int width = stb_easy_font_width(chars.data()) * scale;
    int x = (picture_.width - width) / 2;
    std::vector<char> buffer(64 * 1000);  // about 270 bytes a character
    char* vertices = buffer.data();
    int quads = stb_easy_font_print(0, 0, chars.data(), nullptr, vertices, static_cast<int>(buffer.size()));
    for (int q = 0; q < quads; ++q) {
      float corner[2][2];
      // The font writes four 16-byte vertices a quad, 64 bytes in all, each beginning with x and y
      // as floats. Vertices 0 and 2 are opposite corners, which is enough for an upright
      // rectangle.
      for (int k = 0; k < 2; ++k) std::memcpy(corner[k], vertices + q * 64 + k * 2 * 16, 2 * sizeof(float));
      Rect(x + static_cast<int>(corner[0][0]) * scale, y + static_cast<int>(corner[0][1]) * scale,
           x + static_cast<int>(corner[1][0]) * scale, y + static_cast<int>(corner[1][1]) * scale, c);
    }
  }

 private:
  SamplePicture& picture_;
};

// Gives a at 0 and b at span, rounding in between: from 20 to 40 over 191, step 95 adds 20 * 95 /
// 191 = 9 and gives 29. The sum is done in int, so b may be below a. The span must not be 0, so
// Gradient needs a picture at least two pixels wide and high.
uint8_t Mix(uint8_t a, uint8_t b, int at, int span) { return static_cast<uint8_t>(a + (b - a) * at / span); }

// Red runs left to right, green top to bottom and blue along the diagonal,
// so that the picture has far more than 256 colours.
void Gradient(Canvas& canvas, const SamplePicture& picture, Rgb from, Rgb to) {
  int w = picture.width - 1, h = picture.height - 1;
  for (int y = 0; y <= h; ++y)
    for (int x = 0; x <= w; ++x)
      canvas.Set(x, y, {Mix(from.r, to.r, x, w), Mix(from.g, to.g, y, h), Mix(from.b, to.b, x + y, w + h)});
}

SamplePicture Labelled(const char* name, Rgb from, Rgb to, Rgb ink, const char* format, const char* where) {
  SamplePicture picture;
  picture.name = name;
  Canvas canvas(picture, 192, 128);
  // The gradient sets every pixel, so it has to come before the frame and the text.
  Gradient(canvas, picture, from, to);
  canvas.Frame(6, ink);
  canvas.Text(format, 24, 6, ink);
  canvas.Text(where, 88, 2, ink);
  return picture;
}

// stb_image_write may deliver one file in several pieces, so each is added to the end of the
// string.
void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

bool EndsWith(const std::string& text, const char* tail) {
  // The match is case-sensitive: a name ending in .PNG finds no encoder in EncodeSample.
  size_t length = std::strlen(tail);
  return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

}  // namespace

uint32_t SamplePicture::Pixel(int x, int y) const {
  // There is no range check here, so x and y must lie inside the picture. The bytes 20, 40, 160
  // give 0x1428A0.
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

std::vector<SamplePicture> MakeSamplePictures() {
  std::vector<SamplePicture> samples;
  samples.push_back(Labelled("title.png", {20, 40, 160}, {40, 210, 230}, {255, 255, 255}, "PNG", "from the pack"));
  samples.push_back(Labelled("photo.bmp", {250, 170, 30}, {190, 20, 40}, {255, 255, 200}, "BMP", "from disk"));
  SamplePicture jpeg = Labelled("inside.jpg", {20, 120, 40}, {170, 230, 90}, {255, 255, 255}, "JPEG", "from a ZIP");
  jpeg.lossy = true;
  samples.push_back(jpeg);

  // Flat colours only, so that the plug-in hands it over with a colour table.
  SamplePicture badge;
  badge.name = "badge.tga";
  // The drawing below uses three colours in all. A gradient here would break what fewColors
  // promises.
  badge.fewColors = true;
  Canvas canvas(badge, 192, 120);
  canvas.Rect(0, 0, 192, 120, {110, 40, 150});
  canvas.Frame(4, {250, 220, 60});
  canvas.Text("TGA", 12, 5, {250, 220, 60});
  canvas.Text("from the pack", 62, 2, {250, 220, 60});
  // Four boxes 30 pixels wide, 38 apart: the first spans 24 to 54 and the last 138 to 168, leaving
  // 24 pixels on both sides of the 192. The two colours take turns.
  for (int i = 0; i < 4; ++i)
    canvas.Rect(24 + i * 38, 92, 54 + i * 38, 106, i % 2 ? Rgb{250, 220, 60} : Rgb{60, 200, 210});
  samples.push_back(badge);
  return samples;
}

// The pointer leads into the caller's vector and is valid only while that vector lives unchanged,
// so do not pass a temporary. It is null when no name matches.
const SamplePicture* FindSample(const std::vector<SamplePicture>& samples, const std::string& name) {
  for (const SamplePicture& sample : samples)
    if (sample.name == name) return &sample;
  return nullptr;
}

std::string EncodeSample(const SamplePicture& picture) {
  std::string bytes;
  const void* rows = picture.rgb.data();
  int w = picture.width, h = picture.height;
  if (EndsWith(picture.name, ".png")) {
    // The last argument is the length of a row in bytes; rows lie back to back with no padding.
    stbi_write_png_to_func(AppendBytes, &bytes, w, h, 3, rows, w * 3);
  } else if (EndsWith(picture.name, ".bmp")) {
    stbi_write_bmp_to_func(AppendBytes, &bytes, w, h, 3, rows);
  } else if (EndsWith(picture.name, ".tga")) {
    // This is a global switch of stb_image_write, on by default, and it stays off for later TGA
    // writes too.
    stbi_write_tga_with_rle = 0;
    stbi_write_tga_to_func(AppendBytes, &bytes, w, h, 3, rows);
  } else if (EndsWith(picture.name, ".jpg")) {
    stbi_write_jpg_to_func(AppendBytes, &bytes, w, h, 3, rows, 95);
  }
  return bytes;
}
