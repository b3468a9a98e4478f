// The input of a file-path target as the plug-in finds it on disk: the
// first two bytes (little-endian) are the offset at which the plug-in is
// told the data begins, as for a data pack's member; the rest is written to
// a scratch file of this process, whose name the plug-in is given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace fuzz {

struct FileInput {
  const char* name;
  int32_t offset;
  const uint8_t* bytes;  // the file's bytes
  size_t size;
};

// False when the input is too short to hold the offset.
inline bool WriteScratchFile(const uint8_t* data, size_t size, FileInput& input) {
  static char name[64];
  if (name[0] == '\0') std::snprintf(name, sizeof name, "/tmp/tavrospi-fuzz-%d.bin", static_cast<int>(getpid()));
  if (size < 2) return false;
  input = FileInput{name, data[0] | data[1] << 8, data + 2, size - 2};
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  for (size_t at = 0; at < input.size;) {
    ssize_t written = write(fd, input.bytes + at, input.size - at);
    if (written <= 0) std::abort();
    at += static_cast<size_t>(written);
  }
  close(fd);
  return true;
}

inline void Require(bool condition) {
  if (!condition) std::abort();
}

// GetPluginInfo's text `number` into a heap block of exactly `size` bytes
// (the sanitizer sees a write past it): a NUL-terminated text of the length
// it answers, or 0 and nothing.
inline void CheckPluginInfo(int (*getInfo)(int, char*, int), int number, int size) {
  char* buffer = static_cast<char*>(std::malloc(size != 0 ? size : 1));
  int length = getInfo(number, size != 0 ? buffer : nullptr, size);
  Require(length >= 0 && (length == 0 || (length < size && std::strlen(buffer) == static_cast<size_t>(length))));
  std::free(buffer);
}

}  // namespace fuzz
