// The part of the plug-in loader that keeps no state, shared by the DLL and
// the CLI so that both find, load and ask plug-ins alike: which files of a
// folder are candidates, how exactly one file is loaded, a plug-in's kind
// from its API version string, and the head that IsSupported is offered.
#pragma once
#include <windows.h>

#include <cstdint>

#include "common/owners.h"

// The candidates of a plug-in folder.
constexpr char PluginPattern[] = "*.spi";

// The zero-filled 2048-byte head of a file offered to IsSupported.
constexpr uint32_t ProbeSampleSize = 2048;
struct ProbeSample {
  uint8_t bytes[ProbeSampleSize];
};
ProbeSample MakeProbeSample(const void* data, uint32_t length);

enum class PluginKind { None, Image, Archive };
// The kind that the third character of an API version string gives: 'I'
// image, 'A' archive (e.g. "00IN", "00AM"); anything else none.
PluginKind KindFromVersion(const char* version);
// Asks a loaded plug-in's GetPluginInfo for its version string (number 0,
// told of 5 bytes, with room behind them for one that writes past that)
// and gives its kind; none without GetPluginInfo.
PluginKind AskPluginKind(HMODULE plugin);

// Loads exactly the named file: the path is made absolute and loaded with
// LOAD_WITH_ALTERED_SEARCH_PATH, never through the system's DLL search; a
// name without an extension gets a trailing full stop, so that the loader
// appends no ".dll". Empty owner when it does not load or the path does not
// fit.
ModuleOwner LoadPluginFile(const char* path);

template <class Proc>
Proc FindEntryPoint(HMODULE plugin, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(plugin, name)));
}

// IsSupported of a loaded plug-in on the head (2048 bytes): 1 accepts,
// 0 declines, -1 the plug-in has no IsSupported.
int AskIsSupported(HMODULE plugin, const char* fileName, const void* head);

// Calls visit(fileName) for each match of `pattern` (a folder followed by
// PluginPattern) in the order of the directory search. False when the
// search matches nothing.
template <class Visit>
bool ForEachPluginFile(const char* pattern, Visit&& visit) {
  WIN32_FIND_DATAA match;
  FindOwner search(FindFirstFileA(pattern, &match));
  if (!search) return false;
  do {
    visit(static_cast<const char*>(match.cFileName));
  } while (FindNextFileA(search.get(), &match));
  return true;
}
