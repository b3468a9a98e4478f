// Putting a decoded picture onto a host screen.
#pragma once
#include <windows.h>

#include <cstdint>

#include "host/host_records.h"
#include "host/owners.h"

// Draws the picture unscaled at the screen's drawing position (rebuilding
// the palette for pictures of at most 8 bits per pixel), refreshes and
// invalidates the window, and frees both handles on every way out. Scan
// lines drawn, or -1 when the drawing reports the system's error value or
// the handles do not hold a picture that can be drawn safely.
int32_t PresentPicture(HostScreen* screen, PaletteTable* table, LocalOwner info, LocalOwner bits);
