#include "pack/file_fetch.h"

#include <fstream>

#include "host/failure_reason.h"
#include "host/probe.h"
#include "pack/pack_state.h"

MovableBlock::MovableBlock(SIZE_T byteCount, UINT allocationFlags)
    : flags(allocationFlags), handle(GlobalAlloc(allocationFlags, byteCount)) {}

MovableBlock::~MovableBlock() {
  if (handle != nullptr) GlobalFree(handle);
}

void MovableBlock::Resize(SIZE_T byteCount) {
  if (handle == nullptr) return;
  GlobalUnlock(handle);
  HGLOBAL resized = GlobalReAlloc(handle, byteCount, flags);
  // A refused resize leaves no block: the old memory is freed at once, and
  // Lock yields null from then on.
  if (resized == nullptr) GlobalFree(handle);
  handle = resized;
  if (handle != nullptr) GlobalLock(handle);
}

void* MovableBlock::Lock() {
  if (handle == nullptr) return nullptr;
  if ((GlobalFlags(handle) & GMEM_LOCKCOUNT) % 2 == 1) GlobalUnlock(handle);
  return GlobalLock(handle);
}

SIZE_T MovableBlock::Size() const { return handle != nullptr ? GlobalSize(handle) : 0; }

UINT MovableBlock::Flags() const { return handle != nullptr ? GlobalFlags(handle) : GMEM_INVALID_HANDLE; }

int32_t FetchFile(const char* name, MovableBlock& block, uint32_t& size, int32_t start) {
  uint32_t foundSize = FindPackEntrySize(name, moduleState.packLocator.get());
  if (GetLastError() == ERROR_FILE_NOT_FOUND) {
    int32_t onDisk = ProbeFile(name);
    if (onDisk == -1) {
      NoteFailure("\"%s\" is neither in the data pack nor on disk", name);
      return ResultNoFile;
    }
    foundSize = static_cast<uint32_t>(onDisk);
  }
  if (size == 0) size = foundSize;
  block.Resize(size);
  void* address = block.Lock();
  if (address == nullptr) {
    if (size == 0)
      NoteFailure("\"%s\" is empty", name);
    else
      NoteFailure("no memory for the %lu bytes of \"%s\"", static_cast<unsigned long>(size), name);
    return ResultNoMemory;
  }
  // A plug-in is never handed bytes that were not read.
  int32_t read = ReadFileBytes(name, address, size, start);
  if (read < 0) {
    NoteFailure("\"%s\" cannot be opened", name);
    return ResultFailed;
  }
  if (static_cast<uint32_t>(read) < size) {
    NoteFailure("only %ld of the %lu bytes of \"%s\" could be read", static_cast<long>(read),
                static_cast<unsigned long>(size), name);
    return ResultFailed;
  }
  return ResultOk;
}

namespace {

int32_t ReadFrom(std::ifstream& stream, void* destination, uint32_t count) {
  stream.read(static_cast<char*>(destination), static_cast<std::streamsize>(count));
  return static_cast<int32_t>(stream.gcount());
}

}  // namespace

int32_t ReadFileBytes(const char* name, void* destination, uint32_t count, int32_t start) {
  PackState& pack = packState;
  if (pack.packValid == 1 && SeekPackEntry(name) == 0) {
    pack.packStream.close();
    std::ifstream stream(pack.packPath, std::ios::binary);
    if (!stream.is_open()) return -1;
    stream.seekg(pack.dataStart + pack.entryOffset + start);
    return ReadFrom(stream, destination, count);
  }
  std::ifstream stream(name, std::ios::binary);
  if (!stream.is_open()) return -1;
  if (start > 0) stream.seekg(start);
  return ReadFrom(stream, destination, count);
}
