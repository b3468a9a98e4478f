// The module-wide record of the data pack that OpenPack recognised, and the
// positioning lookup over it. Used by the file fetch; no other subsystem
// needs it.
#pragma once
#include <cstdint>

#include "common/owners.h"
#include "pack/pack_format.h"

// Why OpenPack recorded no valid pack, for the notes of a failed request.
enum class PackProblem : int32_t {
  None,        // a valid pack is recorded
  NoLocator,   // no SpiInit, or SpiExit
  BadOffset,   // the offset text is negative or beyond 32 bits
  LongPath,    // the path has more than 63 characters
  CannotOpen,  // the pack file does not open
  NoHeader,    // the file ends before a 16-byte header there
  NoMagic,     // the 16 bytes there do not begin with "DPMX"
};

// All zero (no file open) when the library is loaded. OpenPack is the only
// writer of the fields up to packValid.
struct PackState {
  char packPath[PackTextCapacity];  // the locator's path part; at most 63 characters
  int32_t baseOffset;               // the locator's offset: the pack's first byte within packPath
  int64_t dataStart;                // baseOffset + the header's dataOffset: file position of the data area
  int32_t entryCount;               // the header's entryCount
  int32_t packValid;                // 1 once a header with the right magic was read whole
  unsigned char recordBuffer[128];  // the header as OpenPack read it; only its first 16 bytes are written
  FileOwner packFile;               // open from a successful SeekPackEntry until its caller closes it
  uint32_t entryOffset;             // offset of the entry that SeekPackEntry found last
  PackProblem problem;              // why the last OpenPack recorded no valid pack
};

extern PackState packState;

// Finds the entry that the size lookup also gives for the name (the name
// with ASCII capitals lowered by character; failing that, lowered byte by
// byte) among the stored names of the recorded pack, reading the directory
// in order. 0: found, entryOffset set and packFile open at the member's
// first byte. -1: not found, no file left open.
int32_t SeekPackEntry(const char* name);

// Opens a file for reading the way every pack and disk read does, so that
// the size and the bytes of a name see the same files.
FileOwner OpenForReading(const char* path);
// Moves to `position` from the start of the file.
bool MoveTo(HANDLE file, int64_t position);
// Reads up to `count` bytes; the count read, short only at the end of the
// file or on a failed read.
uint32_t ReadUpTo(HANDLE file, void* destination, uint32_t count);
