// ArcImageLoad: draws a picture stored as a member of the current archive.
#include <windows.h>

#include "host/exports.h"
#include "host/module_state.h"
#include "common/owners.h"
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
  return RequestSkeleton(archiveName, 0, [&](const char* archive, uint32_t archiveLength) -> int32_t {
    int32_t position = FindSupportingPlugin(archiveName, archive, archiveLength, moduleState.archivePlugins.get(),
                                            moduleState.archivePluginCount);
    if (position == -1) return -1;
    // Declared before the member handle, so that the member handle is freed
    // first and the archive plug-in after it.
    ModuleOwner archivePlugin = LoadPlugin(moduleState.archivePlugins[position].name);
    if (!archivePlugin) return ResultFailed;
    auto getFileInfo = FindEntryPoint<GetFileInfoProc>(archivePlugin.get(), "GetFileInfo");
    auto getFile = FindEntryPoint<GetFileProc>(archivePlugin.get(), "GetFile");
    if (getFileInfo == nullptr || getFile == nullptr) return ResultFailed;

    PluginFileInfo record{};
    if (getFileInfo(archive, static_cast<int32_t>(archiveLength), memberName, PluginInputInMemory | PluginIgnoreCase,
                    &record) != 0 ||
        record.method[0] == 0)
      return ResultFailed;
    // The plug-in is never handed bytes beyond the archive's end.
    if (!StoredBytesInside(record, archiveLength)) return ResultFailed;

    LocalOwner memberHandle;
    int extracted = getFile(archive + record.position, static_cast<int32_t>(record.packedSize),
                            reinterpret_cast<char*>(memberHandle.put()), PluginInputInMemory | PluginOutputToMemory,
                            nullptr, 0);
    if (extracted >= 2 || !memberHandle) return ResultFailed;
    // The decoder reads fileSize bytes: the handle must hold them all.
    if (LocalSize(memberHandle.get()) < record.fileSize) return ResultFailed;
    const char* member = static_cast<const char*>(LocalLock(memberHandle.get()));
    if (member == nullptr) return ResultFailed;
    // The member's own size goes with its bytes, to the probe and to the decoder.
    return DecodeAndPresent(screen, table, memberName, member, record.fileSize);
  });
}

}  // namespace

TAVROSPI_EXPORT ArcImageLoad(HostScreen* screen, const char* memberName, int32_t, PaletteTable* table) {
  return RunExport("ArcImageLoad", memberName, [&] { return LoadMember(screen, memberName != nullptr ? memberName : "", table); });
}
