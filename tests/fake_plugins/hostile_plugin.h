// Plain helpers of the hostile plug-ins: the first line of a test file
// (the "FAKE key=value ..." line of fake_format.h), the call log, and the
// plug-in's own name.
//
// The hostile plug-ins are built without C++ exceptions and use nothing of
// the C++ library: a MinGW-built library that carries the C++ runtime
// keeps a TLS slot, two kernel handles and some 4 KB of every load and
// release (its unwinder registers the library's frame tables under a lock
// that it never frees), and a process runs out of TLS slots after about a
// thousand such loads. The reliability tests load plug-ins tens of
// thousands of times and must see only what Tavrospi.dll itself keeps.
#pragma once
#include <windows.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hostile {

inline HMODULE self;

constexpr char Magic[] = "FAKE ";
constexpr char LogVariable[] = "TAVROSPI_FAKE_LOG";  // as fake_format.h

inline void OwnPath(char (&path)[MAX_PATH]) {
  path[0] = '\0';
  GetModuleFileNameA(self, path, MAX_PATH);
}

// This plug-in's file name without folder, lower case.
inline void OwnName(char (&name)[MAX_PATH]) {
  char path[MAX_PATH];
  OwnPath(path);
  const char* slash = std::strrchr(path, '\\');
  std::snprintf(name, MAX_PATH, "%s", slash != nullptr ? slash + 1 : path);
  for (char* c = name; *c != '\0'; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
}

// Appends "<own name> <text>" and a line end to the log, when one is named.
inline void Log(const char* format, ...) {
  char logPath[MAX_PATH];
  DWORD length = GetEnvironmentVariableA(LogVariable, logPath, sizeof logPath);
  if (length == 0 || length >= sizeof logPath) return;
  FILE* log = std::fopen(logPath, "ab");
  if (log == nullptr) return;
  char name[MAX_PATH];
  OwnName(name);
  std::fprintf(log, "%s ", name);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(log, format, arguments);
  va_end(arguments);
  std::fputc('\n', log);
  std::fclose(log);
}

// The value of `key` in the first line of the bytes, cut to fit `value`;
// false when the bytes have no such line or the line no such key. Reads no
// further than `length` bytes.
inline bool Value(const char* bytes, size_t length, const char* key, char* value, size_t capacity) {
  size_t magic = sizeof Magic - 1;
  if (length < magic || std::memcmp(bytes, Magic, magic) != 0) return false;
  const char* end = static_cast<const char*>(std::memchr(bytes, '\n', length));
  size_t lineLength = end != nullptr ? static_cast<size_t>(end - bytes) : length;
  char wanted[64];
  int wantedLength = std::snprintf(wanted, sizeof wanted, " %s=", key);
  for (size_t at = magic - 1; at + wantedLength <= lineLength; ++at) {
    if (std::memcmp(bytes + at, wanted, wantedLength) != 0) continue;
    size_t start = at + wantedLength, stop = start;
    while (stop < lineLength && bytes[stop] != ' ') ++stop;
    size_t copied = stop - start < capacity - 1 ? stop - start : capacity - 1;
    std::memcpy(value, bytes + start, copied);
    value[copied] = '\0';
    return true;
  }
  return false;
}

inline long long Number(const char* bytes, size_t length, const char* key, long long fallback) {
  char value[32];
  return Value(bytes, length, key, value, sizeof value) ? std::strtoll(value, nullptr, 0) : fallback;
}

inline bool ValueIs(const char* bytes, size_t length, const char* key, const char* expected) {
  char value[64];
  return Value(bytes, length, key, value, sizeof value) && std::strcmp(value, expected) == 0;
}

// accept=* or a comma-separated list of plug-in file names holding this
// plug-in's, letter case aside.
inline bool Accepts(const char* head, size_t length) {
  char accept[256];
  if (!Value(head, length, "accept", accept, sizeof accept)) return false;
  if (std::strcmp(accept, "*") == 0) return true;
  char own[MAX_PATH];
  OwnName(own);
  for (char* name = std::strtok(accept, ","); name != nullptr; name = std::strtok(nullptr, ","))
    if (lstrcmpiA(name, own) == 0) return true;
  return false;
}

}  // namespace hostile

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID);

#define HOSTILE_EXPORT extern "C" __declspec(dllexport)
