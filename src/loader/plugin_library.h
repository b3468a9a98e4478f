// Loading a plug-in library for the length of one request.
#pragma once
#include <windows.h>

#include "common/owners.h"

// pluginFolder followed directly by the file name, in a 260-byte buffer.
// False when the two together exceed 259 characters; nothing is written then.
bool BuildPluginPath(const char* fileName, char (&path)[260]);

// Loads exactly the named file: the path is made absolute and loaded with
// LOAD_WITH_ALTERED_SEARCH_PATH, never through the system's DLL search.
// Empty owner when it does not load or the path does not fit.
ModuleOwner LoadPluginFile(const char* path);
// LoadPluginFile on pluginFolder followed by the file name.
ModuleOwner LoadPlugin(const char* fileName);

template <class Proc>
Proc FindEntryPoint(HMODULE plugin, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(plugin, name)));
}
