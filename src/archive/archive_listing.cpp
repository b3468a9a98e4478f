// The current archive and the listing of an archive's members: SetArcName,
// GetArcFiles and GetArcStr.
#include <windows.h>

#include <cstring>

#include "archive/member_name.h"
#include "archive/plugin_reason.h"
#include "host/exports.h"
#include "host/host_records.h"
#include "host/module_state.h"
#include "common/owners.h"
#include "host/probe.h"
#include "host/results.h"
#include "pack/file_fetch.h"
#include "pack/pack.h"
#include "susie_plugin.h"
#include "loader/plugin_library.h"
#include "loader/selection.h"

namespace {

// The archive that a listing reads: the named one, or the current archive.
const char* ArchiveShown(const char* requested) {
  return requested != nullptr && requested[0] != '\0' ? requested : moduleState.currentArchive;
}

int32_t ChooseArchive(const char* name) {
  // A name that does not fit currentArchive whole names nothing it could keep.
  size_t length = strnlen(name, PathCapacity);
  if (length > PathCapacity - 1) {
    NoteFailure("the archive name is longer than %u bytes", static_cast<unsigned>(PathCapacity - 1));
    return ResultNoFile;
  }
  OpenPack(moduleState.packLocator.get());
  FindPackEntrySize(name, moduleState.packLocator.get());
  if (GetLastError() == ERROR_FILE_NOT_FOUND && ProbeFile(name) == -1) {
    NoteNoFile(name);
    return ResultNoFile;
  }
  std::memcpy(moduleState.currentArchive, name, length + 1);
  return ResultOk;
}

// The shared course of both listings: read the archive, find the archive
// plug-in that accepts it, ask it for the member records and hand them to
// walk(records, recordCount), whose result is the call's. recordCount is
// how many whole records the handle holds, so a walk never reads past the
// handle even when the plug-in left out the ending record. An archive too
// large for memory is handed to the plug-in as its file and offset.
// Releases, in this order: the record handle, the plug-in, the archive's
// block.
template <class Walk>
int32_t ListArchive(const char* requested, int32_t unsupportedResult, Walk&& walk) {
  const char* name = ArchiveShown(requested);
  if (name[0] == '\0') NoteFailure("no archive named and no current archive (SetArcName)");
  return ArchiveRequest(name, 1, [&](const ArchiveSource& archive, const void* head) -> int32_t {
    int32_t position = archive.inMemory()
                           ? FindSupportingPlugin(name, archive.data, archive.length, moduleState.archivePlugins.get(),
                                                  moduleState.archivePluginCount)
                           : FindSupportingPlugin(name, head, ProbeSampleSize, moduleState.archivePlugins.get(),
                                                  moduleState.archivePluginCount);
    if (position == -1) return unsupportedResult;
    const char* pluginName = moduleState.archivePlugins[position].name;
    ModuleOwner plugin = LoadPlugin(pluginName);
    if (!plugin) {
      NoteFailure("%s accepted the archive but does not load again", pluginName);
      return ResultFailed;
    }
    auto getArchiveInfo = FindEntryPoint<GetArchiveInfoProc>(plugin.get(), "GetArchiveInfo");
    if (getArchiveInfo == nullptr) {
      NoteFailure("%s has no GetArchiveInfo", pluginName);
      return ResultFailed;
    }
    LocalOwner records;
    int listed = archive.inMemory()
                     ? getArchiveInfo(archive.data, static_cast<int32_t>(archive.length), PluginInputInMemory,
                                      records.put())
                     : getArchiveInfo(archive.path, static_cast<int32_t>(archive.offset), 0, records.put());
    if (listed != 0) {
      if (!archive.inMemory()) NoteFileInputFailure(pluginName, "GetArchiveInfo", listed, archive.length);
      NoteArchivePluginFailure(plugin.get(), pluginName, "GetArchiveInfo", listed);
      return OnFileInput(archive, listed);
    }
    // A success that hands back no readable records is a failure too.
    LockedLocal locked(records.get());
    if (locked.bytes() == nullptr) {
      NoteFailure("%s GetArchiveInfo gave no records", pluginName);
      return ResultFailed;
    }
    size_t recordCount = locked.size() / sizeof(PluginFileInfo);
    return walk(reinterpret_cast<const PluginFileInfo*>(locked.bytes()), recordCount);
  });
}

bool IsMember(const PluginFileInfo& record) { return record.method[0] != 0; }

int32_t CountMembers(int32_t* memberCount, const char* requested) {
  return ListArchive(requested, ResultOk, [&](const PluginFileInfo* records, size_t recordCount) {
    int32_t count = 0;
    size_t longest = 0;
    char name[MemberNameCapacity];
    for (size_t i = 0; i < recordCount && IsMember(records[i]); ++i) {
      size_t length = JoinMemberName(records[i].path, records[i].fileName, name);
      if (length > longest) longest = length;
      ++count;
    }
    if (memberCount != nullptr) *memberCount = count;
    return -static_cast<int32_t>(longest);
  });
}

int32_t WriteMemberNames(HostVariable* names, const char* requested) {
  if (names == nullptr) {
    NoteFailure("no string variable");
    return ResultFailed;
  }
  return ListArchive(requested, -1, [&](const PluginFileInfo* records, size_t recordCount) {
    names->valueType = HostValueTypeString;
    // Each name goes into its own element, cut to fit with its NUL; an
    // element of no bytes receives nothing.
    size_t capacity = HostElementCapacity(*names);
    if (capacity == 0 || names->data == nullptr) return ResultOk;
    char name[MemberNameCapacity];
    for (size_t i = 0; i < recordCount && IsMember(records[i]); ++i) {
      JoinMemberName(records[i].path, records[i].fileName, name);
      WriteHostText(names->data + i * capacity, capacity, name);
    }
    return ResultOk;
  });
}

}  // namespace

TAVROSPI_EXPORT SetArcName(int32_t, const char* archiveName, int32_t, int32_t) {
  return RunExport("SetArcName", archiveName, [&] { return ChooseArchive(archiveName != nullptr ? archiveName : ""); });
}

TAVROSPI_EXPORT GetArcFiles(int32_t* memberCount, const char* archiveName, int32_t, int32_t) {
  return RunExport("GetArcFiles", ArchiveShown(archiveName), [&] { return CountMembers(memberCount, archiveName); });
}

TAVROSPI_EXPORT GetArcStr(HostVariable* names, const char* archiveName, int32_t, int32_t) {
  return RunExport("GetArcStr", ArchiveShown(archiveName), [&] { return WriteMemberNames(names, archiveName); });
}
