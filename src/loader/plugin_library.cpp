/*
 * Joins moduleState.pluginFolder and a bare file name into one path and loads that. No separator
 * is put between them, so the stored folder must already end in one.
 */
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

ModuleOwner LoadPlugin(const char* fileName) {
  char path[260];
  if (!BuildPluginPath(fileName, path)) return ModuleOwner();
  return LoadPluginFile(path);
}
