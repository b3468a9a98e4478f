// Every allocation of the image plug-in failing in turn, through its entry
// points GetPictureInfo and GetPicture, for each picture named on the
// command line (NAME decodes from memory; NAME@OFFSET from the file, the
// picture beginning OFFSET bytes in, as a data pack's member does). Each
// call answers 0 with the very picture of a run without failures, or 4
// (no memory) with no handle.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "iftavimg/picture_info.h"
#include "support/failing_allocator.h"
#include "susie_plugin.h"

extern "C" {
int GetPictureInfo(const char* source, int32_t length, unsigned flags, PictureInfo* info);
int GetPicture(const char* source, int32_t length, unsigned flags, HLOCAL* info, HLOCAL* bits,
               PluginProgress progress, int32_t userData);
}

namespace {

struct Source {
  std::string name;
  std::vector<char> bytes;  // memory input; empty: from the file
  int32_t offset = 0;
  const char* address() const { return bytes.empty() ? name.c_str() : bytes.data(); }
  int32_t length() const { return bytes.empty() ? offset : static_cast<int32_t>(bytes.size()); }
  unsigned flags() const { return bytes.empty() ? 0 : PluginInputInMemory; }
};

std::vector<char> Contents(const HLOCAL block) {
  fuzz::Uncounted uncounted;
  const char* at = static_cast<const char*>(LocalLock(block));
  std::vector<char> copy(at, at + LocalSize(block));
  LocalUnlock(block);
  return copy;
}

// What the two calls gave: the information (zero when it failed) and the
// picture's blocks (empty when it failed).
struct Expected {
  PictureInfo info{};
  std::vector<char> header, rows;
};

// False when a call answered other than 0 or 4, or failed and left a handle.
bool Draw(const Source& source, Expected& got) {
  int infoResult = GetPictureInfo(source.address(), source.length(), source.flags(), &got.info);
  HLOCAL info = nullptr, bits = nullptr;
  int result = GetPicture(source.address(), source.length(), source.flags(), &info, &bits, nullptr, 0);
  if (result == 0) {
    got.header = Contents(info);
    got.rows = Contents(bits);
    LocalFree(info);
    LocalFree(bits);
  }
  if (result != 0 && (info != nullptr || bits != nullptr)) return false;
  if (infoResult != 0) got.info = PictureInfo{};
  bool answered = (infoResult == 0 || infoResult == 4) && (result == 0 || result == 4);
  if (!answered) std::fprintf(stderr, "GetPictureInfo answered %d, GetPicture %d\n", infoResult, result);
  return answered;
}

bool Load(const char* argument, Source& source) {
  source.name = argument;
  size_t at = source.name.rfind('@');
  bool fromFile = at != std::string::npos;
  if (fromFile) {
    source.offset = std::atoi(source.name.c_str() + at + 1);
    source.name.resize(at);
  }
  FILE* file = std::fopen(source.name.c_str(), "rb");
  if (file == nullptr) return false;
  if (!fromFile) {
    for (int c; (c = std::fgetc(file)) != EOF;) source.bytes.push_back(static_cast<char>(c));
  }
  std::fclose(file);
  return fromFile || !source.bytes.empty();
}

}  // namespace

int main(int count, char** arguments) {
  bool allRight = true;
  for (int i = 1; i < count; ++i) {
    Source source;
    if (!Load(arguments[i], source)) {
      std::printf("%s: cannot be read\n", arguments[i]);
      return 1;
    }
    Expected expected;
    if (!Draw(source, expected) || expected.rows.empty()) {
      std::printf("%s: no picture without failures\n", arguments[i]);
      allRight = false;
      continue;
    }
    const char* label = arguments[i];
    allRight &= fuzz::FailEachAllocation(label, [&] {
      Expected got;
      if (!Draw(source, got)) return false;
      bool drawn = !got.rows.empty(), described = got.info.width != 0;
      if (drawn && (got.header != expected.header || got.rows != expected.rows)) return false;
      if (described && std::memcmp(&got.info, &expected.info, sizeof got.info) != 0) return false;
      return true;
    });
  }
  return allRight ? 0 : 1;
}
