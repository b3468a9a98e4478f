// The scan of the plug-in folder into the image and archive lists
// (exports SpiInit and SpiExit live here).
#pragma once
#include <windows.h>

#include <cstdint>

#include "host/module_state.h"

// Bits of SpiInit's status: 1 image plug-ins found, 2 archive plug-ins found.
enum ScanResult : int32_t { ScanFoundImage = 1, ScanFoundArchive = 2 };

// Fills up to `count` slots of the list from the names (each ended by its
// NUL) that the file holds in its first byteTotal bytes. Only names read
// back whole fill a slot; `filled` is the number of slots filled. False
// when memory for reading the names cannot be had.
bool ReadNameList(HANDLE file, NameSlot* list, uint32_t byteTotal, uint32_t count, uint32_t& filled);
