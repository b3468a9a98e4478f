#include "host/probe.h"

#include <cstring>

#include "common/ansi_names.h"
#include "host/module_state.h"
#include "common/owners.h"

int32_t ProbePath(const char* path, int wantFolder) {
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

  WIN32_FIND_DATAA match;
  FindOwner search(FindFirstFileA(copy, &match));
  if (!search) return -1;
  bool isFolder = (match.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (isFolder != (wantFolder == 1)) return -1;
  return static_cast<int32_t>(match.nFileSizeLow);
}
