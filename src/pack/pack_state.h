// The module-wide record of the data pack that OpenPack recognised, and the
// positioning lookup over it. Used by the file fetch; no other subsystem
// needs it.
#pragma once
#include <cstdint>
#include <fstream>

#include "pack/pack_format.h"

// All zero when the library is loaded. OpenPack is the only writer of the
// fields up to packValid and of the two locator records.
struct PackState {
  char packPath[PackTextCapacity];  // the locator's path part; at most 63 characters
  int32_t baseOffset;               // the locator's offset: the pack's first byte within packPath
  int64_t dataStart;                // baseOffset + the header's dataOffset: file position of the data area
  int32_t entryCount;               // the header's entryCount
  int32_t packValid;                // 1 once a header with the right magic was read whole
  unsigned char recordBuffer[128];  // the header, then each entry during SeekPackEntry; only 32 bytes are written
  std::ifstream packStream;         // open from a successful SeekPackEntry until its caller closes it
  uint32_t entryOffset;             // offset of the entry that SeekPackEntry found last
  LocatorParts packSource;          // the locator that the recorded pack came from
};

extern PackState packState;

// Finds the name, lower-cased, byte for byte among the lower-case stored
// names of the recorded pack, reading entry by entry. 0: found,
// entryOffset set and packStream open at the member's first byte. -1: not
// found, no stream left open.
int32_t SeekPackEntry(const char* name);
