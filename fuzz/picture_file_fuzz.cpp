// The image plug-in's entry points given a file name and an offset, as
// Tavrospi.dll calls them for a file on disk and for a data pack's member
// (see support/scratch_file.h for the input's layout): IsSupported by name
// with the open file's handle, GetPictureInfo and GetPicture. The file path
// must answer exactly as the same bytes given in memory do, and a picture
// it gives must be one that Tavrospi's own check of the two blocks accepts.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "iftavimg/picture_info.h"
#include "picture/picture_layout.h"
#include "support/scratch_file.h"
#include "susie_plugin.h"

extern "C" {
int GetPluginInfo(int number, char* buffer, int size);
int IsSupported(const char* fileName, void* head);
int GetPictureInfo(const char* source, int32_t length, unsigned flags, PictureInfo* info);
int GetPicture(const char* source, int32_t length, unsigned flags, HLOCAL* info, HLOCAL* bits,
               PluginProgress progress, int32_t userData);
}

using fuzz::Require;

namespace {

struct Picture {
  int result = 0;
  HLOCAL info = nullptr;
  HLOCAL bits = nullptr;
  ~Picture() {
    LocalFree(info);
    LocalFree(bits);
  }
};

void CheckHeadByHandle(const fuzz::FileInput& input) {
  HANDLE file = CreateFileA(input.name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  Require(file != INVALID_HANDLE_VALUE);
  LARGE_INTEGER start{}, after{};
  start.QuadPart = input.offset;
  SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
  int byHandle = IsSupported(input.name, file);
  SetFilePointerEx(file, LARGE_INTEGER{}, &after, FILE_CURRENT);
  Require(after.QuadPart == start.QuadPart);  // the handle is put back where it was
  CloseHandle(file);

  uint8_t head[2048] = {};
  if (static_cast<size_t>(input.offset) < input.size) {
    size_t left = input.size - static_cast<size_t>(input.offset);
    std::memcpy(head, input.bytes + input.offset, left < sizeof head ? left : sizeof head);
  }
  Require(byHandle == IsSupported(input.name, head));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  fuzz::FileInput input;
  if (!fuzz::WriteScratchFile(data, size, input)) return 0;
  CheckHeadByHandle(input);
  fuzz::CheckPluginInfo(GetPluginInfo, data[0] % 24 - 2, data[1] % 80);

  PictureInfo info{};
  int infoResult = GetPictureInfo(input.name, input.offset, 0, &info);
  Picture fromFile;
  fromFile.result = GetPicture(input.name, input.offset, 0, &fromFile.info, &fromFile.bits, nullptr, 0);
  // The information reads the header alone: it fails as the picture does
  // where the header shows the fault, and may answer 0 where only the
  // decode finds one.
  Require(infoResult == 0 || infoResult == fromFile.result);
  Require(fromFile.result != 0 || infoResult == 0);
  if (static_cast<size_t>(input.offset) > input.size) {
    Require(fromFile.result == 6);  // the offset lies past the end of the file
    return 0;
  }
  const char* inMemory = reinterpret_cast<const char*>(input.bytes + input.offset);
  Picture fromMemory;
  fromMemory.result = GetPicture(inMemory, static_cast<int32_t>(input.size - input.offset), PluginInputInMemory,
                                 &fromMemory.info, &fromMemory.bits, nullptr, 0);
  Require(fromFile.result == fromMemory.result);
  if (fromFile.result != 0) {
    Require(fromFile.info == nullptr && fromFile.bits == nullptr);
    return 0;
  }
  size_t infoSize = LocalSize(fromFile.info), bitsSize = LocalSize(fromFile.bits);
  const auto* header = static_cast<const uint8_t*>(LocalLock(fromFile.info));
  const auto* rows = static_cast<const uint8_t*>(LocalLock(fromFile.bits));
  Require(PictureBlocksHold(header, infoSize, bitsSize));
  PictureHeader fields = ReadPictureHeader(header);
  // The header's depth, which the decode may bring down (counted colours,
  // an alpha channel found opaque), never up.
  Require(fields.width == info.width && (fields.height < 0 ? -fields.height : fields.height) == info.height &&
          static_cast<int>(fields.bitCount) <= info.colorDepth);
  Require(LocalSize(fromMemory.info) == infoSize && LocalSize(fromMemory.bits) == bitsSize);
  Require(std::memcmp(header, LocalLock(fromMemory.info), infoSize) == 0);
  Require(std::memcmp(rows, LocalLock(fromMemory.bits), bitsSize) == 0);
  return 0;
}
