// The record that an image plug-in's GetPictureInfo fills, as the plug-in
// API publishes it: byte-packed, 26 bytes in the 32-bit process (the
// native 64-bit test builds hold an 8-byte handle, 30 bytes).
#pragma once
#include <windows.h>

#include <cstdint>

#pragma pack(push, 1)
struct PictureInfo {
  int32_t left;        // 0: where the picture is meant to be placed (ours: 0)
  int32_t top;         // 4
  int32_t width;       // 8: in pixels
  int32_t height;      // 12
  uint16_t xDensity;   // 16: pixel density, 0 when unknown (ours: 0)
  uint16_t yDensity;   // 18
  int16_t colorDepth;  // 20: bits per pixel as the header shows them (ours: GetPicture's bitmap may have fewer)
  HLOCAL textInfo;     // 22: a text about the picture, or null (ours: null)
};
#pragma pack(pop)
static_assert(sizeof(PictureInfo) == 22 + sizeof(HLOCAL), "picture information record size");
static_assert(sizeof(void*) != 4 || sizeof(PictureInfo) == 26, "picture information record size");

// (bytes or file name, length or offset, flags, record out) -> 0 or failure.
using GetPictureInfoProc = int(__stdcall*)(const char* source, int32_t length, unsigned flags, PictureInfo* info);
