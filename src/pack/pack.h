// The data pack: a "DPMX" directory of named files stored inside another
// file from a byte offset on, named by the pack locator "path,offset".
#pragma once
#include <cstdint>

// Both take the library's copy of the locator (CopyLocator in
// pack_format.h), which SpiInit keeps in the module state.

// Recognises the pack that the locator names and records it in the pack
// state: 0 when a valid pack is recorded, -1 otherwise. Splits the locator
// in place at its first comma. A recorded pack with entries is kept, not
// read again, while the locator it came from is given; another locator is
// read anew. Null locator: no pack.
int32_t OpenPack(char* locator);

// The size of the named member in the pack that the split locator names:
// of the entry whose bytes the fetch reads when there is one, otherwise of
// the first entry that the system locale's case-insensitive comparison
// finds (whose bytes then come from disk). Bytes at the locator's offset
// without the "DPMX" magic hold no names. The thread's last-error code is
// the answer: ERROR_SUCCESS when found, ERROR_FILE_NOT_FOUND (and 0) when
// not.
uint32_t FindPackEntrySize(const char* name, const char* locator);
