#include "loader/scan.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/ansi_names.h"
#include "host/exports.h"
#include "host/failure_reason.h"
#include "common/owners.h"
#include "host/probe.h"
#include "host/results.h"
#include "pack/pack_format.h"
#include "susie_plugin.h"
#include "loader/plugin_library.h"

namespace {

// One temporary name file of a scan: closed and deleted on every way out.
class TempNameFile {
 public:
  explicit TempNameFile(const char* folder) {
    if (GetTempFileNameA(folder, "spi", 0, path_) == 0) return;
    made_ = true;
    file_.reset(CreateFileA(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_TEMPORARY, nullptr));
  }
  ~TempNameFile() {
    file_.reset();
    if (made_) DeleteFileA(path_);
  }
  TempNameFile(const TempNameFile&) = delete;
  TempNameFile& operator=(const TempNameFile&) = delete;

  bool usable() const { return static_cast<bool>(file_); }
  HANDLE handle() const { return file_.get(); }

  // Appends a name and its NUL; a name counts only when written whole.
  void Append(const char* name) {
    DWORD length = static_cast<DWORD>(std::strlen(name) + 1);
    DWORD written = 0;
    if (WriteFile(file_.get(), name, length, &written, nullptr) && written == length) {
      byteTotal += length;
      ++count;
    }
  }

  uint32_t byteTotal = 0;
  uint32_t count = 0;

 private:
  char path_[PathCapacity] = {};
  bool made_ = false;
  FileOwner file_;
};

void ReleaseLists() {
  moduleState.imagePlugins.reset();
  moduleState.archivePlugins.reset();
  moduleState.imagePluginCount = 0;
  moduleState.archivePluginCount = 0;
}

// Stores the folder, made absolute against the current folder of this
// moment, with one trailing separator: every later plug-in load reads from
// the folder examined now, wherever the host's current folder goes. False
// when the stored form leaves no room for the search pattern within 259
// bytes; the folder is then left empty rather than cut short.
bool StorePluginFolder(const char* given) {
  moduleState.pluginFolder[0] = '\0';
  if (given[0] == '\0') {
    NoteFailure("no plug-in folder given");
    return false;
  }
  char folder[PathCapacity];
  DWORD length = GetFullPathNameA(given, sizeof folder, folder, nullptr);
  if (length == 0 || length >= sizeof folder) {
    NoteFailure("the plug-in folder's full path is longer than %u bytes", static_cast<unsigned>(PathCapacity - 1));
    return false;
  }
  // By character: the last byte of a two-byte character may be 0x5C.
  bool needsBackslash = !EndsInSeparator(AnsiCodePageOfSystem(), folder, length);
  size_t stored = length + (needsBackslash ? 1 : 0);
  if (stored + sizeof PluginPattern - 1 > PathCapacity - 1) {
    NoteFailure("the plug-in folder's full path is longer than %u bytes",
                static_cast<unsigned>(PathCapacity - sizeof PluginPattern - 1));
    return false;
  }
  std::memcpy(moduleState.pluginFolder, folder, length);
  if (needsBackslash) moduleState.pluginFolder[length] = '\\';
  moduleState.pluginFolder[stored] = '\0';
  return true;
}

// Loads one match, asks its version string and notes its name in the file
// of its kind. Matches that do not load, lack GetPluginInfo or give another
// kind letter are skipped.
void ExaminePlugin(const char* fileName, TempNameFile& imageNames, TempNameFile& archiveNames) {
  char path[PathCapacity];
  if (!BuildPluginPath(fileName, path)) return;
  ModuleOwner plugin = LoadPluginFile(path);
  if (!plugin) return;
  PluginKind kind = AskPluginKind(plugin.get());
  if (kind == PluginKind::Image) imageNames.Append(fileName);
  if (kind == PluginKind::Archive) archiveNames.Append(fileName);
}

// Reads one kind's names back into a fresh list. False when memory for the
// list, or for reading the names back, cannot be had: a list short of
// names for the want of memory would answer as if the folder held fewer.
bool BuildList(TempNameFile& names, std::unique_ptr<NameSlot[]>& list, uint32_t& count) {
  count = 0;
  list.reset(new (std::nothrow) NameSlot[names.count]);
  if (list == nullptr) return false;
  return names.count == 0 || ReadNameList(names.handle(), list.get(), names.byteTotal, names.count, count);
}

int32_t Scan(const char* folder, const char* locator) {
  ReleaseLists();
  moduleState.packLocator.reset();  // also one left by an earlier SpiInit that failed
  moduleState.initialized = 0;

  if (locator != nullptr) {
    moduleState.packLocator = CopyLocator(locator);
    if (moduleState.packLocator == nullptr) {
      NoteFailure("no memory for the pack locator's copy");
      return ResultFailed;
    }
  }

  if (!StorePluginFolder(folder != nullptr ? folder : "")) return ResultFailed;
  if (ProbePath(moduleState.pluginFolder, 1) == -1) {
    NoteFailure("the plug-in folder \"%s\" does not exist or is no folder", moduleState.pluginFolder);
    return ResultFailed;
  }

  char pattern[PathCapacity];
  BuildPluginPath(PluginPattern, pattern);

  char tempFolder[PathCapacity];
  DWORD tempLength = GetTempPathA(sizeof tempFolder, tempFolder);
  if (tempLength == 0 || tempLength >= sizeof tempFolder) {
    NoteFailure("the temporary folder cannot be found");
    return ResultFailed;
  }
  TempNameFile imageNames(tempFolder);
  TempNameFile archiveNames(tempFolder);
  if (!imageNames.usable() || !archiveNames.usable()) {
    NoteFailure("no temporary file can be made in \"%s\"", tempFolder);
    return ResultFailed;
  }

  if (!ForEachPluginFile(pattern, [&](const char* fileName) { ExaminePlugin(fileName, imageNames, archiveNames); })) {
    NoteFailure("the plug-in folder \"%s\" holds no *.spi file", moduleState.pluginFolder);
    return ResultFailed;
  }

  if (!BuildList(imageNames, moduleState.imagePlugins, moduleState.imagePluginCount) ||
      !BuildList(archiveNames, moduleState.archivePlugins, moduleState.archivePluginCount)) {
    ReleaseLists();
    NoteFailure("no memory for the plug-in lists");
    return ResultFailed;
  }
  moduleState.initialized = 1;
  int32_t found = (moduleState.imagePluginCount > 0 ? ScanFoundImage : 0) |
                  (moduleState.archivePluginCount > 0 ? ScanFoundArchive : 0);
  return -found;
}

}  // namespace

bool ReadNameList(HANDLE file, NameSlot* list, uint32_t byteTotal, uint32_t count, uint32_t& filled) {
  filled = 0;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[byteTotal]);
  if (buffer == nullptr) return false;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  DWORD read = 0;
  if (!ReadFile(file, buffer.get(), byteTotal, &read, nullptr)) return true;

  const char* cursor = buffer.get();
  const char* end = buffer.get() + read;
  while (filled < count && cursor < end) {
    const void* nul = std::memchr(cursor, '\0', static_cast<size_t>(end - cursor));
    if (nul == nullptr) break;  // the rest of the name was not read back
    size_t length = static_cast<const char*>(nul) - cursor;
    if (length >= sizeof list[filled].name) break;
    std::memcpy(list[filled].name, cursor, length + 1);
    ++filled;
    cursor += length + 1;
  }
  return true;
}

TAVROSPI_EXPORT SpiInit(int32_t, const char* pluginFolder, int32_t, const char* packLocator) {
  return RunExport("SpiInit", pluginFolder, [&] { return Scan(pluginFolder, packLocator); });
}

TAVROSPI_EXPORT SpiExit(int32_t, int32_t, int32_t, int32_t) {
  // The locator goes also after a failed SpiInit (which keeps its copy but
  // no lists), so that after SpiExit every name comes from disk.
  ReleaseLists();
  moduleState.packLocator.reset();
  moduleState.initialized = 0;
  return ResultOk;
}
