#include <cstring>

#include "common/ansi_names.h"
#include "host/exports.h"
#include "host/failure_reason.h"
#include "host/results.h"
#include "host/module_state.h"
#include "info/pattern.h"
#include "susie_plugin.h"
#include "loader/plugin_library.h"

namespace {

// Asks one information number into the buffer; a buffer of no bytes is not
// offered to the plug-in at all. A plug-in that says it wrote text but left
// no NUL in the buffer gets its text ended within it, on a character
// boundary; one that wrote nothing leaves the buffer to its caller.
int AskInfo(GetPluginInfoProc getPluginInfo, int number, char* buffer, size_t capacity) {
  if (capacity == 0 || buffer == nullptr) return 0;
  int written = getPluginInfo(number, buffer, static_cast<int>(capacity));
  if (written > 0 && std::memchr(buffer, '\0', capacity) == nullptr)
    buffer[CutOnCharacter(AnsiCodePageOfSystem(), buffer, capacity, capacity - 1)] = '\0';
  return written;
}

void EmptyText(char* buffer, size_t capacity) {
  if (capacity > 0 && buffer != nullptr) buffer[0] = '\0';
}

constexpr size_t PatternCapacity = 127;

int32_t QueryInfo(HostVariable* text, int32_t mode, int32_t typeIndex, char* patternBuffer) {
  if (text == nullptr) {
    NoteFailure("no string variable");
    return ResultFailed;
  }
  text->valueType = HostValueTypeString;
  size_t capacity = HostElementCapacity(*text);
  if (mode == 0) {
    WriteHostText(text->data, capacity, moduleState.chosenPlugin);
    return ResultOk;
  }
  if (moduleState.chosenPlugin[0] == '\0') {
    NoteFailure("mode %d: no plug-in is chosen (SetSpiName)", static_cast<int>(mode));
    return ResultFailed;
  }
  ModuleOwner plugin = LoadPlugin(moduleState.chosenPlugin);
  if (!plugin) {
    NoteFailure("mode %d: the chosen plug-in %s does not load", static_cast<int>(mode), moduleState.chosenPlugin);
    return ResultFailed;
  }
  auto getPluginInfo = FindEntryPoint<GetPluginInfoProc>(plugin.get(), "GetPluginInfo");
  if (mode < 1 || mode > 3) return ResultOk;
  if (getPluginInfo == nullptr) {
    NoteFailure("mode %d: %s has no GetPluginInfo", static_cast<int>(mode), moduleState.chosenPlugin);
    return ResultFailed;
  }

  if (mode == 1) {
    if (AskInfo(getPluginInfo, 1, text->data, capacity) == 0) EmptyText(text->data, capacity);
    return ResultOk;
  }
  // Format n: 2n + 3 is its description, 2n + 2 its pattern, asked in that order.
  int32_t patternNumber = static_cast<int32_t>(static_cast<uint32_t>(typeIndex) * 2u + 2u);
  int32_t descriptionNumber = static_cast<int32_t>(static_cast<uint32_t>(typeIndex) * 2u + 3u);
  int described = AskInfo(getPluginInfo, descriptionNumber, text->data, capacity);
  AskInfo(getPluginInfo, patternNumber, patternBuffer, PatternCapacity);
  if (described == 0) {
    EmptyText(text->data, capacity);
    EmptyText(patternBuffer, PatternCapacity);
  } else if (mode == 3 && patternBuffer != nullptr) {
    StripPattern(patternBuffer, PatternCapacity);
  }
  return ResultOk;
}

}  // namespace

TAVROSPI_EXPORT GetSpiInfo(HostVariable* text, int32_t mode, int32_t typeIndex, char* patternBuffer) {
  return RunExport("GetSpiInfo", nullptr, [&] { return QueryInfo(text, mode, typeIndex, patternBuffer); });
}
