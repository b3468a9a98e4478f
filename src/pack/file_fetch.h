// Reading a whole named file into memory, from the data pack when it holds
// the name and from disk otherwise, and the opening and closing that every
// file-reading export shares.
#pragma once
#include <windows.h>

#include <cstdint>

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
  HGLOBAL handle;
};

// Reads the named file into the block. size: in, bytes wanted (0: the
// whole file); out, the block's byte count. ResultOk: the block holds size
// bytes and is locked once. ResultNoFile: neither in the pack nor on disk.
// ResultNoMemory: the block yields no address (an empty file, or memory
// refused). ResultFailed: the bytes could not all be read.
int32_t FetchFile(const char* name, MovableBlock& block, uint32_t& size, int32_t start);

// Bytes read into destination, or -1 when the file to read from does not open.
int32_t ReadFileBytes(const char* name, void* destination, uint32_t count, int32_t start);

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
