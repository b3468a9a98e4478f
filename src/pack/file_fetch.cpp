#include "pack/file_fetch.h"

#include <cstring>
#include <utility>

#include "host/failure_reason.h"
#include "host/probe.h"
#include "common/owners.h"
#include "loader/plugin_file.h"
#include "pack/pack_state.h"
#include "susie_plugin.h"

MovableBlock::MovableBlock(SIZE_T byteCount, UINT allocationFlags)
    : flags(allocationFlags), handle(GlobalAlloc(allocationFlags, byteCount)) {}

MovableBlock::~MovableBlock() = default;

void MovableBlock::Resize(SIZE_T byteCount) {
  if (!handle) return;
  GlobalUnlock(handle.get());
  HGLOBAL resized = GlobalReAlloc(handle.get(), byteCount, flags);
  // A refused resize leaves no block: the old memory is freed at once, and
  // Lock yields null from then on.
  if (resized == nullptr) {
    handle.reset();
    return;
  }
  handle.release();  // the same block, or the one that replaced it
  handle.reset(resized);
  GlobalLock(handle.get());
}

void* MovableBlock::Lock() {
  if (!handle) return nullptr;
  if ((GlobalFlags(handle.get()) & GMEM_LOCKCOUNT) % 2 == 1) GlobalUnlock(handle.get());
  return GlobalLock(handle.get());
}

SIZE_T MovableBlock::Size() const { return handle ? GlobalSize(handle.get()) : 0; }

UINT MovableBlock::Flags() const { return handle ? GlobalFlags(handle.get()) : GMEM_INVALID_HANDLE; }

namespace {

enum class ReadSource { Pack, Disk };

// ReadFileBytes, also telling where the bytes came from.
int32_t ReadNamedBytes(const char* name, void* destination, uint32_t count, int32_t start, ReadSource& source) {
  PackState& pack = packState;
  if (pack.packValid == 1 && SeekPackEntry(name) == 0) {
    source = ReadSource::Pack;
    // SeekPackEntry left the pack file open at the member's first byte.
    FileOwner file = std::move(pack.packFile);
    if (!MoveTo(file.get(), pack.dataStart + pack.entryOffset + (start > 0 ? start : 0))) return 0;
    return static_cast<int32_t>(ReadUpTo(file.get(), destination, count));
  }
  source = ReadSource::Disk;
  FileOwner file = OpenForReading(name);
  if (!file) return -1;
  if (start > 0 && !MoveTo(file.get(), start)) return 0;
  return static_cast<int32_t>(ReadUpTo(file.get(), destination, count));
}

// Why no valid pack was recorded, for a name that is then on disk neither;
// empty when a pack is recorded or no locator is held.
const char* PackProblemText(PackProblem problem) {
  switch (problem) {
    case PackProblem::BadOffset: return "; the pack locator's offset is negative or too large, so no pack is read";
    case PackProblem::LongPath: return "; the pack locator's path has more than 63 characters, so no pack is read";
    case PackProblem::CannotOpen: return "; the data pack's file cannot be opened";
    case PackProblem::NoHeader: return "; the data pack's file ends before a pack header at the locator's offset";
    case PackProblem::NoMagic: return "; there is no \"DPMX\" pack header at the locator's offset";
    default: return "";
  }
}

}  // namespace

void NoteNoFile(const char* name) {
  if (ProbePath(name, 1) != -1) {
    NoteFailure("\"%s\" is a folder, not a file", name);
    return;
  }
  // An empty locator names no pack: nothing about a pack to say then.
  const char* locator = moduleState.packLocator.get();
  const char* why = locator != nullptr && locator[0] != '\0' ? PackProblemText(packState.problem) : "";
  NoteFailure("\"%s\" is neither in the data pack nor on disk%s", name, why);
}

int32_t FetchFile(const char* name, MovableBlock& block, uint32_t& size, int32_t start) {
  uint32_t foundSize = FindPackEntrySize(name, moduleState.packLocator.get());
  bool sizedByPack = GetLastError() != ERROR_FILE_NOT_FOUND;
  if (!sizedByPack) {
    int64_t onDisk = ProbeFile(name);
    if (onDisk == -1) {
      NoteNoFile(name);
      return ResultNoFile;
    }
    // No 32-bit count holds the size, and no 32-bit process the bytes.
    if (onDisk > int64_t{UINT32_MAX}) {
      NoteFailure("\"%s\" has %lld bytes, more than a 32-bit process can hold", name,
                  static_cast<long long>(onDisk));
      return ResultNoMemory;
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
  ReadSource source = ReadSource::Disk;
  int32_t read = ReadNamedBytes(name, address, size, start, source);
  if (read >= 0 && static_cast<uint32_t>(read) == size) return ResultOk;
  unsigned long got = read > 0 ? static_cast<unsigned long>(read) : 0, wanted = static_cast<unsigned long>(size);
  if (source == ReadSource::Pack) {
    NoteFailure("\"%s\" runs past the end of the data pack's file: %lu of its %lu bytes are there", name, got, wanted);
  } else if (sizedByPack) {
    // The size lookup found the name only case-insensitively (a stored name
    // with capitals, or other marks), and such a member is read from disk.
    if (read < 0)
      NoteFailure("\"%s\" is in the data pack only under another spelling, which is read from disk, and is not on disk",
                  name);
    else
      NoteFailure("\"%s\" is in the data pack only under another spelling, which is read from disk: the disk file "
                  "holds %lu of the %lu bytes that the pack gives", name, got, wanted);
  } else if (read < 0) {
    NoteFailure("\"%s\" cannot be opened", name);
  } else {
    NoteFailure("only %lu of the %lu bytes of \"%s\" could be read", got, wanted, name);
  }
  return ResultFailed;
}

int32_t ReadFileBytes(const char* name, void* destination, uint32_t count, int32_t start) {
  ReadSource source;
  return ReadNamedBytes(name, destination, count, start, source);
}

bool LocateOnDisk(const char* name, char (&path)[PathCapacity], uint32_t& offset) {
  PackState& pack = packState;
  // The same choice as the read: the pack's member when the seek finds it.
  if (pack.packValid == 1 && SeekPackEntry(name) == 0) {
    pack.packFile.reset();
    int64_t start = pack.dataStart + pack.entryOffset;
    if (start < 0 || start > int64_t{UINT32_MAX}) return false;
    std::strncpy(path, pack.packPath, PathCapacity - 1);
    path[PathCapacity - 1] = '\0';
    offset = static_cast<uint32_t>(start);
    return true;
  }
  size_t length = std::strlen(name);
  if (length > PathCapacity - 1) return false;
  std::memcpy(path, name, length + 1);
  offset = 0;
  return true;
}

int32_t OnFileInput(const ArchiveSource& archive, int pluginResult) {
  return !archive.inMemory() && pluginResult == PluginNoMemory ? ResultNoMemory : ResultFailed;
}

int32_t ArchiveRequest(const char* name, SIZE_T startingSize,
                       int32_t (*work)(void* context, const ArchiveSource& archive, const void* head),
                       void* context) {
  if (name == nullptr) name = "";
  OpenPack(moduleState.packLocator.get());
  MovableBlock block(startingSize, GMEM_MOVEABLE);
  uint32_t size = 0;
  int32_t fetched = FetchFile(name, block, size, 0);
  uint8_t head[ProbeSampleSize] = {};
  ArchiveSource archive;
  archive.length = size;
  if (fetched == ResultOk) {
    archive.data = static_cast<const char*>(block.Lock());
    std::memcpy(head, archive.data, size < sizeof head ? size : sizeof head);
    return work(context, archive, head);
  }
  // Only a refused block of a file that has bytes goes on from its file;
  // an empty file, a file too large for 32 bits and every other failure end
  // here as before.
  if (fetched != ResultNoMemory || size == 0) return fetched;
  char path[PathCapacity];
  uint32_t offset = 0;
  if (!LocateOnDisk(name, path, offset)) return fetched;
  int32_t read = ReadFileBytes(name, head, sizeof head, 0);
  if (read < 0) return fetched;
  ForgetFailure();  // the refused block is no failure on this path
  archive.path = path;
  archive.offset = offset;
  return work(context, archive, head);
}
