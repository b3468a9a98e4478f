// ArcImageLoad: draws a picture stored as a member of the current archive.
#include <windows.h>

#include "host/exports.h"
#include "host/module_state.h"
#include "common/owners.h"
#include "archive/plugin_reason.h"
#include "host/failure_reason.h"
#include "host/results.h"
#include "pack/file_fetch.h"
#include "picture/image_load.h"
#include "picture/present.h"
#include "susie_plugin.h"
#include "loader/plugin_library.h"
#include "loader/selection.h"

namespace {

// True when the member's stored bytes lie wholly inside the archive. In
// memory positions count from the archive's first byte; given its file,
// from the file's (the archive begins at its offset there).
bool StoredBytesInside(const PluginFileInfo& record, const ArchiveSource& archive) {
  uint64_t end = archive.inMemory() ? archive.length : uint64_t{archive.offset} + archive.length;
  return record.position <= end && record.packedSize <= end - record.position;
}

int32_t LoadMember(HostScreen* screen, const char* memberName, PaletteTable* table) {
  const char* archiveName = moduleState.currentArchive;
  if (archiveName[0] == '\0') NoteFailure("no current archive (SetArcName)");
  return ArchiveRequest(archiveName, 0, [&](const ArchiveSource& archive, const void* head) -> int32_t {
    uint32_t archiveLength = archive.length;
    int32_t position = archive.inMemory()
                           ? FindSupportingPlugin(archiveName, archive.data, archiveLength,
                                                  moduleState.archivePlugins.get(), moduleState.archivePluginCount)
                           : FindSupportingPlugin(archiveName, head, ProbeSampleSize, moduleState.archivePlugins.get(),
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
    // Too large for memory: the plug-in reads the file itself, and only the
    // member is held in memory.
    int found = archive.inMemory() ? getFileInfo(archive.data, static_cast<int32_t>(archiveLength), memberName,
                                                 PluginInputInMemory | PluginIgnoreCase, &record)
                                   : getFileInfo(archive.path, static_cast<int32_t>(archive.offset), memberName,
                                                 PluginIgnoreCase, &record);
    // 8 is what a plug-in answers when nothing matches the request.
    if (found == PluginNothingMatches || (found == 0 && record.method[0] == 0)) {
      NoteFailure("\"%s\" is not in the archive \"%s\" (%s GetFileInfo gave %d)", memberName, archiveName,
                  pluginName, found);
      return ResultFailed;
    }
    if (found != 0) {
      if (!archive.inMemory()) NoteFileInputFailure(pluginName, "GetFileInfo", found, archiveLength);
      NoteFailure("%s GetFileInfo gave %d (%s): the member is not in \"%s\" or cannot be read", pluginName, found,
                  PluginResultWords(found), archiveName);
      return OnFileInput(archive, found);
    }
    // The plug-in is never handed bytes beyond the archive's end.
    if (!StoredBytesInside(record, archive)) {
      NoteFailure("%s places the member's %lu bytes at %lu, outside the archive's %lu", pluginName,
                  static_cast<unsigned long>(record.packedSize), static_cast<unsigned long>(record.position),
                  static_cast<unsigned long>(archiveLength));
      return ResultFailed;
    }

    LocalOwner memberHandle;
    int extracted =
        archive.inMemory()
            ? getFile(archive.data + record.position, static_cast<int32_t>(record.packedSize),
                      reinterpret_cast<char*>(memberHandle.put()), PluginInputInMemory | PluginOutputToMemory,
                      nullptr, 0)
            : getFile(archive.path, static_cast<int32_t>(record.position), reinterpret_cast<char*>(memberHandle.put()),
                      PluginOutputToMemory, nullptr, 0);
    if (extracted >= 2) {
      if (!archive.inMemory()) NoteFileInputFailure(pluginName, "GetFile", extracted, archiveLength);
      NoteArchivePluginFailure(archivePlugin.get(), pluginName, "GetFile", extracted);
      return OnFileInput(archive, extracted);
    }
    if (!memberHandle) {
      NoteFailure("%s GetFile gave %d but no bytes", pluginName, extracted);
      return ResultFailed;
    }
    // The decoder reads fileSize bytes: the handle must hold them all.
    SIZE_T held = LocalSize(memberHandle.get());
    if (held < record.fileSize) {
      NoteFailure("%s GetFile gave %lu bytes of the member's %lu", pluginName, static_cast<unsigned long>(held),
                  static_cast<unsigned long>(record.fileSize));
      return ResultFailed;
    }
    LockedLocal locked(memberHandle.get());
    const char* member = reinterpret_cast<const char*>(locked.bytes());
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
