/*
 * Adds a failing plug-in's own explanation to the noted cause, or falls back to the result number
 * alone when GetFailureReason is missing or returns no usable length.
 */
#include "archive/plugin_reason.h"

#include "host/failure_reason.h"
#include "loader/plugin_library.h"

namespace {
using GetFailureReasonProc = int(__stdcall*)(char* buffer, int size);
}  // namespace

void NoteArchivePluginFailure(HMODULE plugin, const char* pluginName, const char* procName, int result) {
  char reason[200] = {};
  auto getReason = FindEntryPoint<GetFailureReasonProc>(plugin, "GetFailureReason");
  int length = getReason != nullptr ? getReason(reason, sizeof reason) : 0;
  // Only 1 to 199 passes, which keeps the NUL written at reason[length] inside the buffer.
  if (length <= 0 || length >= static_cast<int>(sizeof reason)) {
    NotePluginFailure(pluginName, procName, result);
    return;
  }
  reason[length] = '\0';
  NoteFailure("%s %s gave %d (%s): %s", pluginName, procName, result, PluginResultWords(result), reason);
}
