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
