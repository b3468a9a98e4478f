// The entry points of image and archive plug-ins, as the library calls them.
// All are __stdcall and looked up by these exact names at each use; an entry
// point that a plug-in lacks counts as a failing call. This header is also
// what the plug-ins that we ship are built against.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

// Flags of the plug-in calls.
constexpr unsigned PluginInputInMemory = 0x1;     // the source argument is a memory block
constexpr unsigned PluginIgnoreCase = 0x80;       // member names compared regardless of case
constexpr unsigned PluginOutputToMemory = 0x100;  // output goes into a local memory handle

// Progress callbacks: the library always passes null, so no plug-in calls back.
using PluginProgress = int(__stdcall*)(int done, int total, int32_t userData);

// Archive member record, 428 bytes.
struct PluginFileInfo {
  uint8_t method[8];      // 0: first byte 0: end of array, or no such member
  uint32_t position;      // 8: offset of the member's stored bytes in the archive
  uint32_t packedSize;    // 12: stored size
  uint32_t fileSize;      // 16: extracted size
  uint32_t timestamp;     // 20: modification time, seconds since 1970 (not read by the library)
  char path[200];         // 24: folder part of the member's name, NUL-terminated
  char fileName[200];     // 224: file part, NUL-terminated
  uint32_t crc;           // 424: checksum of the extracted bytes (not read by the library)
};
static_assert(sizeof(PluginFileInfo) == 428, "plug-in record size");
static_assert(offsetof(PluginFileInfo, position) == 8, "plug-in record layout");
static_assert(offsetof(PluginFileInfo, packedSize) == 12, "plug-in record layout");
static_assert(offsetof(PluginFileInfo, fileSize) == 16, "plug-in record layout");
static_assert(offsetof(PluginFileInfo, path) == 24, "plug-in record layout");
static_assert(offsetof(PluginFileInfo, fileName) == 224, "plug-in record layout");

// (number, buffer, buffer size) -> bytes written, 0 for none. Number 0 is the
// API version string (its third character: 'I' image, 'A' archive); 1 the
// plug-in's description; 2n+2 and 2n+3 format n's pattern and description.
using GetPluginInfoProc = int(__stdcall*)(int number, char* buffer, int bufferSize);
// (file name, the file's first 2048 bytes) -> nonzero: accepted.
using IsSupportedProc = int(__stdcall*)(const char* fileName, void* head);
// (bytes, their number, flags, picture-information handle out, bits handle out,
//  progress, user data) -> 2 or more is failure.
using GetPictureProc = int(__stdcall*)(const char* source, int32_t length, unsigned flags, HLOCAL* info,
                                       HLOCAL* bits, PluginProgress progress, int32_t userData);
// (bytes, their number, flags, handle out to PluginFileInfo records ended by
//  one whose first byte is 0) -> nonzero is failure.
using GetArchiveInfoProc = int(__stdcall*)(const char* source, int32_t length, unsigned flags, HLOCAL* records);
// (bytes, their number, member name, flags, record out) -> nonzero is failure.
using GetFileInfoProc = int(__stdcall*)(const char* source, int32_t length, const char* memberName, unsigned flags,
                                        PluginFileInfo* record);
// (bytes from the member's position, packedSize, handle out when flag 0x100,
//  flags, progress, user data) -> 2 or more is failure.
using GetFileProc = int(__stdcall*)(const char* source, int32_t length, char* destination, unsigned flags,
                                    PluginProgress progress, int32_t userData);
