/*
 * Walks a Win32 directory search and keeps its order unsorted; the pattern is appended to the
 * folder unchanged, so the folder needs its trailing backslash.
 */
#include "support/search_order.h"

#include <windows.h>

std::vector<std::string> FilesInSearchOrder(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA match;
  HANDLE search = FindFirstFileA((folder + pattern).c_str(), &match);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(match.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(match.cFileName);
  } while (FindNextFileA(search, &match));
  FindClose(search);
  return names;
}
