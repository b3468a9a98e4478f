// Decoding a picture held in memory and putting it onto a host screen: the
// course that ImageLoad and ArcImageLoad share (ImageLoad lives here).
#pragma once
#include <cstdint>

#include "host/host_records.h"

// Decodes a whole file held in memory with the image plug-in that
// OpenImagePlugin gives for it, releases the plug-in, and presents the
// picture. 0: drawn; -1: no plug-in accepts the file; 12: the plug-in
// cannot be loaded or lacks GetPicture, GetPicture fails or leaves a handle
// empty, or PresentPicture answers -1. No plug-in stays loaded, and no
// handle of the plug-in's stays allocated.
int32_t DecodeAndPresent(HostScreen* screen, PaletteTable* table, const char* fileName, const char* data,
                         uint32_t length);
