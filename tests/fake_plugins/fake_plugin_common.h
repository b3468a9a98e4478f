// What every fake plug-in does alike: knowing its own file name, logging
// its calls, and reading the accept list of a test file's first line.
#pragma once
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "fake_plugins/fake_format.h"

namespace fake {

inline std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The plug-in's file name without folder, lower case.
inline std::string OwnName(HMODULE self) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(self, path, sizeof path);
  const char* slash = std::strrchr(path, '\\');
  return Lower(slash ? slash + 1 : path);
}

// Appends "<own name> <line>" to the log file that TAVROSPI_FAKE_LOG names.
inline void Log(HMODULE self, const std::string& line) {
  char logPath[MAX_PATH];
  DWORD length = GetEnvironmentVariableA(LogVariable, logPath, sizeof logPath);
  if (length == 0 || length >= sizeof logPath) return;
  if (FILE* log = std::fopen(logPath, "ab")) {
    std::fprintf(log, "%s %s\n", OwnName(self).c_str(), line.c_str());
    std::fclose(log);
  }
}

// The first line's accept list names this plug-in (or is *).
inline bool Accepts(HMODULE self, const char* head, size_t length) {
  std::string accept = Value(head, length, "accept");
  if (accept == "*") return true;
  std::string own = OwnName(self);
  for (size_t start = 0; start <= accept.size();) {
    size_t comma = accept.find(',', start);
    if (Lower(accept.substr(start, comma == std::string::npos ? std::string::npos : comma - start)) == own)
      return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

}  // namespace fake
