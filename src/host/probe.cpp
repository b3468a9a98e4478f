#include "host/probe.h"

#include <windows.h>

#include <cstring>

#include "common/ansi_names.h"
#include "host/module_state.h"

int64_t ProbePath(const char* path, int wantFolder) {
  if (path == nullptr) return -1;
  size_t length = std::strlen(path);
  if (length > PathCapacity - 1) return -1;
  // A search pattern would report some other entry's size.
  if (std::strpbrk(path, "*?") != nullptr) return -1;

  char copy[PathCapacity];
  std::memcpy(copy, path, length + 1);
  // One trailing separator goes, found by character: the second byte of a
  // two-byte character may be 0x5C.
  if (wantFolder == 1 && EndsInSeparator(AnsiCodePageOfSystem(), copy, length)) copy[length - 1] = '\0';

  // The entry's own attributes: what a directory search of this one name
  // reports, without opening a search (under Wine a search cost about
  // 0.35 ms of every picture load).
  WIN32_FILE_ATTRIBUTE_DATA entry;
  if (!GetFileAttributesExA(copy, GetFileExInfoStandard, &entry)) return -1;
  bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (isFolder != (wantFolder == 1)) return -1;
  return static_cast<int64_t>((uint64_t{entry.nFileSizeHigh} << 32) | entry.nFileSizeLow);
}
