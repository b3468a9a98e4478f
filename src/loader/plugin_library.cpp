#include "loader/plugin_library.h"

#include <cstring>

#include "host/module_state.h"

bool BuildPluginPath(const char* fileName, char (&path)[260]) {
  size_t folderLength = std::strlen(moduleState.pluginFolder);
  size_t nameLength = std::strlen(fileName);
  if (folderLength + nameLength > sizeof path - 1) return false;
  std::memcpy(path, moduleState.pluginFolder, folderLength);
  std::memcpy(path + folderLength, fileName, nameLength + 1);
  return true;
}

ModuleOwner LoadPluginFile(const char* path) {
  char absolute[MAX_PATH + 1];
  DWORD length = GetFullPathNameA(path, MAX_PATH, absolute, nullptr);
  if (length == 0 || length >= MAX_PATH) return ModuleOwner();
  // The loader appends ".dll" to a name without an extension; a trailing
  // full stop keeps it to exactly this file.
  const char* lastPart = std::strrchr(absolute, '\\');
  if (std::strchr(lastPart ? lastPart : absolute, '.') == nullptr) {
    absolute[length] = '.';
    absolute[length + 1] = '\0';
  }
  return ModuleOwner(LoadLibraryExA(absolute, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

ModuleOwner LoadPlugin(const char* fileName) {
  char path[260];
  if (!BuildPluginPath(fileName, path)) return ModuleOwner();
  return LoadPluginFile(path);
}
