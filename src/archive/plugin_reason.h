// A failing archive plug-in call's own words. A plug-in may export
// `GetFailureReason(char* buffer, int size)`: the reason of the calling
// thread's last failed call, as text (axtavarc.spi does; other plug-ins
// have only their result number).
#pragma once
#include <windows.h>

// Notes "NAME PROC gave N (meaning)", followed by ": reason" where the
// plug-in gives one.
void NoteArchivePluginFailure(HMODULE plugin, const char* pluginName, const char* procName, int result);
