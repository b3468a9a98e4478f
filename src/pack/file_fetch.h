// Reading a whole named file into memory, from the data pack when it holds
// the name and from disk otherwise, and the opening and closing that every
// file-reading export shares.
#pragma once
#include <windows.h>

#include <cstdint>

#include "common/desktop_owners.h"
#include "host/module_state.h"
#include "host/results.h"
#include "pack/pack.h"

// Owns one movable block of the global heap. Resize leaves the block locked
// once, and Lock keeps it locked once, so the address that Lock gives stays
// valid until the block is resized or freed.
class MovableBlock {
 public:
  MovableBlock(SIZE_T byteCount, UINT allocationFlags);
  virtual ~MovableBlock();
  MovableBlock(const MovableBlock&) = delete;
  MovableBlock& operator=(const MovableBlock&) = delete;

  void Resize(SIZE_T byteCount);
  // Null for a block of zero bytes, or when there is no block.
  void* Lock();
  SIZE_T Size() const;
  UINT Flags() const;

 private:
  UINT flags;
  GlobalOwner handle;  // freed with the block, locked or not
};

// Reads the named file into the block. size: in, bytes wanted (0: the
// whole file); out, the block's byte count. ResultOk: the block holds size
// bytes and is locked once. ResultNoFile: neither in the pack nor on disk.
// ResultNoMemory: the block yields no address (an empty file, or memory
// refused: size is then the file's size), or the file is 4 GiB or more
// (size stays 0: no 32-bit count holds it). ResultFailed: the bytes could
// not all be read.
int32_t FetchFile(const char* name, MovableBlock& block, uint32_t& size, int32_t start);

// Notes why a name that neither the pack nor the disk has as a file gives
// 13: a folder of that name, or where the name was looked for.
void NoteNoFile(const char* name);

// Bytes read into destination, or -1 when the file to read from does not open.
int32_t ReadFileBytes(const char* name, void* destination, uint32_t count, int32_t start);

// The file that holds a name's bytes on disk: the name itself, or the data
// pack's file when the pack holds the name, and where the bytes start in
// it. False when that place has no 32-bit offset.
bool LocateOnDisk(const char* name, char (&path)[PathCapacity], uint32_t& offset);

// An archive as a request hands it to the archive plug-in: its bytes in
// memory, or, when memory for them cannot be had, the file that holds it
// and the archive's offset in that file (the plug-in's file input).
struct ArchiveSource {
  const char* data = nullptr;  // the whole archive; null: read from `path`
  uint32_t length = 0;         // the archive's length in bytes
  const char* path = nullptr;  // the file that holds it (file input only)
  uint32_t offset = 0;         // the archive's first byte within `path`
  bool inMemory() const { return data != nullptr; }
};

// The result for a plug-in call that failed with `pluginResult`: 12, but 7
// when the archive was given by its file and the plug-in had no memory
// either (a member too large for memory), as for an archive read whole.
int32_t OnFileInput(const ArchiveSource& archive, int pluginResult);

// Runs ArchiveSource work on an archive that fits in memory, as
// RequestSkeleton does; only when the block for it is refused, for an
// archive on disk or in the pack's file, on its place in that file
// instead. head: the archive's first 2048 bytes (zero-filled when shorter),
// for the plug-in probe either way.
int32_t ArchiveRequest(const char* name, SIZE_T startingSize,
                       int32_t (*work)(void* context, const ArchiveSource& archive, const void* head),
                       void* context);
template <class Work>
int32_t ArchiveRequest(const char* name, SIZE_T startingSize, Work&& work) {
  return ArchiveRequest(
      name, startingSize,
      [](void* context, const ArchiveSource& archive, const void* head) -> int32_t {
        return (*static_cast<Work*>(context))(archive, head);
      },
      &work);
}

// The shared opening and closing of ImageLoad, ArcImageLoad, GetArcFiles
// and GetArcStr: recognise the pack, read the whole named file into a
// block of its own, and run work(data, length) on it. A non-zero result of
// FetchFile is returned unchanged; the block is freed on every way out.
template <class Work>
int32_t RequestSkeleton(const char* name, SIZE_T startingSize, Work&& work) {
  OpenPack(moduleState.packLocator.get());
  MovableBlock block(startingSize, GMEM_MOVEABLE);
  uint32_t size = 0;
  int32_t fetched = FetchFile(name != nullptr ? name : "", block, size, 0);
  if (fetched != ResultOk) return fetched;
  const char* data = static_cast<const char*>(block.Lock());
  return work(data, size);
}
