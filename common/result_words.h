// The result numbers and their words, in one place: what a plug-in call
// answers (the shipped plug-ins answer with these numbers, the DLL and the
// CLI say them in these words) and what an export of Tavrospi.dll answers.
// Header-only and free of Win32, so every binary takes it without linking.
#pragma once
#include <cstdint>

// Results of the plug-in calls: 0 success, 1 stopped, 2 or more failure.
enum PluginResult : int {
  PluginOk = 0,
  PluginAborted = 1,
  PluginUnknownFormat = 2,
  PluginBrokenData = 3,
  PluginNoMemory = 4,
  PluginMemoryError = 5,
  PluginReadError = 6,
  PluginNothingMatches = 8,  // an internal error: a bad argument, or nothing matches the request
  PluginWriteError = 9,
};

inline const char* PluginResultWords(int result) {
  switch (result) {
    case PluginOk: return "success";
    case PluginAborted: return "stopped by its progress callback";
    case PluginUnknownFormat: return "unknown format";
    case PluginBrokenData: return "broken data";
    case PluginNoMemory: return "no memory";
    case PluginMemoryError: return "memory error";
    case PluginReadError: return "read error";
    case PluginNothingMatches: return "internal error";
    case PluginWriteError: return "write error";
    default: return "failure";
  }
}

// What an export's result means where no export gives it a meaning of its
// own (SpiInit's and GetArcFiles' statuses do).
inline const char* ExportResultWords(int32_t result) {
  switch (result) {
    case 0: return "done";
    case -1: return "no plug-in accepts the file";
    case 7: return "the file's memory cannot be had";
    case 12: return "a plug-in, folder or file cannot be used, or a plug-in call failed";
    case 13: return "neither in the data pack nor on disk";
    default: return "unexpected result";
  }
}
