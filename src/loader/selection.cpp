/*
 * Decides which plug-in handles a file, by the host's explicit choice or by asking listed plug-ins
 * in turn. SetSpiName stores the choice in moduleState.chosenPlugin through Choose, and
 * OpenImagePlugin reads it on each call: while it is empty the list is searched, otherwise that
 * one plug-in is asked. The lists come from the caller or from moduleState.
 */
#include "loader/selection.h"

#include <windows.h>

#include <cstring>

#include "common/ansi_names.h"
#include "host/exports.h"
#include "host/failure_reason.h"
#include "host/probe.h"
#include "host/results.h"
#include "susie_plugin.h"
#include "loader/plugin_library.h"

namespace {

int32_t Choose(const char* name, int32_t mode) {
  size_t length = std::strlen(name);
  if (length > PathCapacity - 1) {
    NoteFailure("the name is longer than %u bytes", static_cast<unsigned>(PathCapacity - 1));
    return ResultFailed;
  }
  // Only a file of the plug-in folder can be chosen: a name with a folder or
  // a drive in it would lead out of it.
  if (FindPathCharacter(AnsiCodePageOfSystem(), name, length) != length) {
    NoteFailure("a plug-in is chosen by its file name alone, without a folder or drive");
    return ResultFailed;
  }
  // An empty name has no file to probe. Storing it withdraws the choice, and OpenImagePlugin goes
  // back to the list.
  if (length > 0) {
    char path[PathCapacity];
    if (!BuildPluginPath(name, path) || ProbeFile(path) == -1) {
      NoteFailure("no such file in the plug-in folder \"%s\"", moduleState.pluginFolder);
      return ResultFailed;
    }
  }
  // The failures above return before this copy and leave the earlier choice in force; a name
  // refused below has already replaced it, so the choice ends up empty.
  std::memcpy(moduleState.chosenPlugin, name, length + 1);
  if (mode != 1 && mode != 2) return ResultOk;
  if (IsListedPlugin(name, moduleState.imagePlugins.get(), moduleState.imagePluginCount)) return ResultOk;
  moduleState.chosenPlugin[0] = '\0';
  if (mode == 2) NoteFailure("the scan did not list it as an image plug-in");
  return mode == 1 ? -1 : ResultFailed;
}

}  // namespace

int IsListedPlugin(const char* name, const NameSlot* list, uint32_t count) {
  // An empty name is never listed, so Choose with mode 1 answers -1 for it and with mode 2
  // ResultFailed.
  if (name[0] == '\0') return 0;
  for (uint32_t i = 0; i < count; ++i)
    if (lstrcmpiA(list[i].name, name) == 0) return 1;
  return 0;
}

int32_t FindSupportingPlugin(const char* fileName, const void* data, uint32_t length, const NameSlot* list,
                             uint32_t count) {
  // Data of 2048 bytes or more is offered as it is; shorter data in a sample.
  ProbeSample sample;
  void* offered = const_cast<void*>(data);
  if (length < ProbeSampleSize) {
    sample = MakeProbeSample(data, length);
    offered = sample.bytes;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ModuleOwner plugin = LoadPlugin(list[i].name);
    // The owner goes out of scope with each pass, so a plug-in that accepts is released too and
    // only its position is returned.
    if (plugin && AskIsSupported(plugin.get(), fileName, offered) == 1) return static_cast<int32_t>(i);
  }
  return -1;
}

namespace {
// Borrowed, not copied: it points into a list slot or at moduleState.chosenPlugin, and is good
// only while that storage is unchanged.
const char* decodingPlugin = "";
}  // namespace

const char* DecodingPluginName() { return decodingPlugin; }

int32_t OpenImagePlugin(ModuleOwner& plugin, const char* fileName, const void* data, uint32_t length,
                        const NameSlot* list, uint32_t count) {
  plugin.reset();
  if (moduleState.chosenPlugin[0] == '\0') {
    int32_t position = FindSupportingPlugin(fileName, data, length, list, count);
    if (position == -1) return -1;
    // Set before the load so that the failure note can name the plug-in.
    decodingPlugin = list[position].name;
    // A second load is needed because FindSupportingPlugin gave up its own.
    plugin = LoadPlugin(list[position].name);
    if (!plugin) NoteFailure("%s accepted the file but does not load again", decodingPlugin);
    return plugin ? ResultOk : ResultFailed;
  }

  // The chosen plug-in is the only one asked, listed or not, and always
  // gets a 2048-byte copy of the head.
  decodingPlugin = moduleState.chosenPlugin;
  ModuleOwner chosen = LoadPlugin(moduleState.chosenPlugin);
  if (!chosen) {
    NoteFailure("the chosen plug-in %s does not load", decodingPlugin);
    return ResultFailed;
  }
  ProbeSample sample = MakeProbeSample(data, length);
  int accepted = AskIsSupported(chosen.get(), fileName, sample.bytes);
  if (accepted == -1) {
    NoteFailure("the chosen plug-in %s has no IsSupported", decodingPlugin);
    return ResultFailed;
  }
  if (accepted == 0) return -1;
  // Ownership passes on only after acceptance; on the returns above, `plugin` stays empty and
  // `chosen` releases the module.
  plugin = std::move(chosen);
  return ResultOk;
}

TAVROSPI_EXPORT SetSpiName(int32_t, const char* pluginName, int32_t mode, int32_t) {
  return RunExport("SetSpiName", pluginName, [&] { return Choose(pluginName != nullptr ? pluginName : "", mode); });
}
