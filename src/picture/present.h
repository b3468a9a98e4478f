// Putting a decoded picture onto a host screen.
#pragma once
#include <windows.h>

#include <cstdint>

#include "host/host_records.h"
#include "common/owners.h"

// Draws the picture unscaled at the screen's drawing position (rebuilding
// the palette for pictures of at most 8 bits per pixel), refreshes and
// invalidates the window, and frees both handles on every way out. Scan
// lines drawn, or -1 when the drawing reports the system's error value or
// when the blocks do not hold all that the header describes; in that case
// nothing at all is drawn, and the screen, its palette and the table stay
// as they were.
int32_t PresentPicture(HostScreen* screen, PaletteTable* table, LocalOwner info, LocalOwner bits);

// Decodes a whole file held in memory with the image plug-in that
// OpenImagePlugin gives for it, releases the plug-in, and presents the
// picture. 0: drawn; -1: no plug-in accepts the file; 12: the plug-in
// cannot be loaded or lacks GetPicture, GetPicture fails or leaves a handle
// empty, or PresentPicture answers -1. No plug-in stays loaded, and no
// handle of the plug-in's stays allocated.
int32_t DecodeAndPresent(HostScreen* screen, PaletteTable* table, const char* fileName, const char* data,
                         uint32_t length);
