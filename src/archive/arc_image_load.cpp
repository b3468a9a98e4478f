// ArcImageLoad: draws a picture stored as a member of the current archive.
#include <windows.h>

#include "host/exports.h"
#include "host/module_state.h"
#include "common/owners.h"
#include "archive/plugin_reason.h"
#include "host/failure_reason.h"
#include "host/results.h"
#include "pack/file_fetch.h"
#include "picture/present.h"
#include "susie_plugin.h"
#include "loader/plugin_library.h"
#include "loader/selection.h"

namespace {

// True when the member's stored bytes lie wholly inside the archive.
bool StoredBytesInside(const PluginFileInfo& record, uint32_t archiveLength) {
  return record.position <= archiveLength && record.packedSize <= archiveLength - record.position;
}

int32_t LoadMember(HostScreen* screen, const char* memberName, PaletteTable* table) {
  const char* archiveName = moduleState.currentArchive;
  if (archiveName[0] == '\0') NoteFailure("no current archive (SetArcName)");
  return RequestSkeleton(archiveName, 0, [&](const char* archive, uint32_t archiveLength) -> int32_t {
    int32_t position = FindSupportingPlugin(archiveName, archive, archiveLength, moduleState.archivePlugins.get(),
                                            moduleState.archivePluginCount);
    if (position == -1) return -1;
    // Declared before the member handle, so that the member handle is freed
    // first and the archive plug-in after it.
    const char* pluginName = moduleState.archivePlugins[position].name;
    ModuleOwner archivePlugin = LoadPlugin(pluginName);
    if (!archivePlugin) {
      NoteFailure("%s accepted the archive \"%s\" but does not load again", pluginName, archiveName);
      return ResultFailed;
    }
    auto getFileInfo = FindEntryPoint<GetFileInfoProc>(archivePlugin.get(), "GetFileInfo");
    auto getFile = FindEntryPoint<GetFileProc>(archivePlugin.get(), "GetFile");
    if (getFileInfo == nullptr || getFile == nullptr) {
      NoteFailure("%s has no %s", pluginName, getFileInfo == nullptr ? "GetFileInfo" : "GetFile");
      return ResultFailed;
    }

    PluginFileInfo record{};
    int found = getFileInfo(archive, static_cast<int32_t>(archiveLength), memberName,
                            PluginInputInMemory | PluginIgnoreCase, &record);
    if (found != 0) {
      NoteFailure("%s GetFileInfo gave %d (%s): the member is not in \"%s\" or cannot be read", pluginName, found,
                  PluginResultMeaning(found), archiveName);
      return ResultFailed;
    }
    if (record.method[0] == 0) {
      NoteFailure("%s finds no such member in \"%s\"", pluginName, archiveName);
      return ResultFailed;
    }
    // The plug-in is never handed bytes beyond the archive's end.
    if (!StoredBytesInside(record, archiveLength)) {
      NoteFailure("%s places the member's %lu bytes at %lu, outside the archive's %lu", pluginName,
                  static_cast<unsigned long>(record.packedSize), static_cast<unsigned long>(record.position),
                  static_cast<unsigned long>(archiveLength));
      return ResultFailed;
    }

    LocalOwner memberHandle;
    int extracted = getFile(archive + record.position, static_cast<int32_t>(record.packedSize),
                            reinterpret_cast<char*>(memberHandle.put()), PluginInputInMemory | PluginOutputToMemory,
                            nullptr, 0);
    if (extracted >= 2) {
      NoteArchivePluginFailure(archivePlugin.get(), pluginName, "GetFile", extracted);
      return ResultFailed;
    }
    if (!memberHandle) {
      NoteFailure("%s GetFile gave %d but no bytes", pluginName, extracted);
      return ResultFailed;
    }
    // The decoder reads fileSize bytes: the handle must hold them all.
    if (LocalSize(memberHandle.get()) < record.fileSize) {
      NoteFailure("%s GetFile gave %lu bytes of the member's %lu", pluginName,
                  static_cast<unsigned long>(LocalSize(memberHandle.get())),
                  static_cast<unsigned long>(record.fileSize));
      return ResultFailed;
    }
    const char* member = static_cast<const char*>(LocalLock(memberHandle.get()));
    if (member == nullptr) {
      NoteFailure("the member's bytes from %s cannot be locked", pluginName);
      return ResultFailed;
    }
    // The member's own size goes with its bytes, to the probe and to the decoder.
    return DecodeAndPresent(screen, table, memberName, member, record.fileSize);
  });
}

}  // namespace

TAVROSPI_EXPORT ArcImageLoad(HostScreen* screen, const char* memberName, int32_t, PaletteTable* table) {
  return RunExport("ArcImageLoad", memberName, [&] { return LoadMember(screen, memberName != nullptr ? memberName : "", table); });
}
