// Loading a plug-in of the plug-in folder for the length of one request.
#pragma once
#include <windows.h>

#include "common/owners.h"
#include "loader/plugin_file.h"

// pluginFolder followed directly by the file name, in a 260-byte buffer.
// False when the two together exceed 259 characters; nothing is written then.
bool BuildPluginPath(const char* fileName, char (&path)[260]);

// LoadPluginFile on pluginFolder followed by the file name.
ModuleOwner LoadPlugin(const char* fileName);
