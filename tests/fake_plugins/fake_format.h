// What the fake plug-ins read from a test file. The file's first line says
// how each fake plug-in answers, as space-separated key=value words:
//
//   FAKE accept=one.spi,two.spi width=4 height=3 bits=24 result=0
//
// accept names the plug-in files (case-insensitively, without folder) that
// accept the file in IsSupported, or * for every fake. The other keys
// describe the picture that GetPicture makes (see fake_image.cpp).
// Test-side writers and the fakes share this header.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>

namespace fake {

constexpr char Magic[] = "FAKE ";
constexpr char LogVariable[] = "TAVROSPI_FAKE_LOG";

// The value of `key` in the first line of the bytes, or `fallback`. Reads no
// further than `length` bytes.
inline std::string Value(const char* bytes, size_t length, const char* key, const char* fallback = "") {
  if (length < sizeof Magic - 1 || std::memcmp(bytes, Magic, sizeof Magic - 1) != 0) return fallback;
  const char* end = static_cast<const char*>(std::memchr(bytes, '\n', length));
  if (end == nullptr) end = bytes + length;
  std::string line(bytes, end);
  std::string wanted = std::string(" ") + key + "=";
  size_t at = line.find(wanted);
  if (at == std::string::npos) return fallback;
  size_t start = at + wanted.size();
  return line.substr(start, line.find(' ', start) - start);
}

inline long Number(const char* bytes, size_t length, const char* key, long fallback) {
  std::string text = Value(bytes, length, key);
  return text.empty() ? fallback : std::strtol(text.c_str(), nullptr, 0);
}

}  // namespace fake
