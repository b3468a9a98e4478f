#include "cli_probe.h"

#include <windows.h>

#include <cstring>

#include "archive/member_name.h"
#include "common/ansi_names.h"
#include "common/owners.h"
#include "picture/picture_layout.h"
#include "susie_plugin.h"

namespace {

constexpr size_t SampleSize = 2048;

ModuleOwner LoadPluginAt(const std::string& folder, const std::string& name) {
  std::string path = PluginFolderPath(folder) + name;
  return ModuleOwner(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

template <class Proc>
Proc EntryPoint(const ModuleOwner& plugin, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(plugin.get(), name)));
}

char KindOf(const std::string& folder, const std::string& name) {
  ModuleOwner plugin = LoadPluginAt(folder, name);
  if (!plugin) return 0;
  auto getPluginInfo = EntryPoint<GetPluginInfoProc>(plugin, "GetPluginInfo");
  if (getPluginInfo == nullptr) return 0;
  char version[256] = {};  // told of 5 bytes; room for one that writes more
  getPluginInfo(0, version, 5);
  return version[2];
}

// A local memory handle locked for reading, unlocked on the way out.
class LockedLocal {
 public:
  explicit LockedLocal(HLOCAL handle) : handle_(handle), bytes_(handle ? LocalLock(handle) : nullptr) {}
  ~LockedLocal() {
    if (bytes_ != nullptr) LocalUnlock(handle_);
  }
  LockedLocal(const LockedLocal&) = delete;
  LockedLocal& operator=(const LockedLocal&) = delete;
  const uint8_t* bytes() const { return static_cast<const uint8_t*>(bytes_); }
  size_t size() const { return bytes_ != nullptr ? LocalSize(handle_) : 0; }

 private:
  HLOCAL handle_;
  void* bytes_;
};

std::string Gave(const std::string& plugin, const char* entry, int result) {
  return plugin + " " + entry + " gave " + std::to_string(result);
}

}  // namespace

std::string PluginFolderPath(const std::string& folder) {
  char full[MAX_PATH] = {};
  DWORD length = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
  std::string path = length > 0 && length < sizeof full ? std::string(full, length) : folder;
  const AnsiCodePage& page = AnsiCodePageOfSystem();
  if (!path.empty() && !EndsInSeparator(page, path.data(), path.size())) path += '\\';
  return path;
}

std::vector<std::string> PluginsOfKind(const std::string& folder, PluginKindLetter kind) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  FindOwner search(FindFirstFileA((PluginFolderPath(folder) + "*.spi").c_str(), &found));
  if (!search) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && KindOf(folder, found.cFileName) == char(kind))
      names.push_back(found.cFileName);
  } while (FindNextFileA(search.get(), &found));
  return names;
}

Acceptance FindAcceptingPlugin(const std::string& folder, PluginKindLetter kind, const std::string& chosen,
                               const std::string& fileName, const std::string& bytes) {
  std::string sample = bytes.substr(0, SampleSize);
  sample.resize(SampleSize, '\0');
  Acceptance acceptance;
  std::vector<std::string> candidates = chosen.empty() ? PluginsOfKind(folder, kind) : std::vector<std::string>{chosen};
  for (const std::string& name : candidates) {
    ModuleOwner plugin = LoadPluginAt(folder, name);
    if (!plugin) continue;
    auto isSupported = EntryPoint<IsSupportedProc>(plugin, "IsSupported");
    if (isSupported == nullptr) continue;
    acceptance.asked.push_back(name);
    if (isSupported(fileName.c_str(), &sample[0]) != 0) {
      acceptance.plugin = name;
      break;
    }
  }
  return acceptance;
}

bool ReadPictureFacts(const std::string& folder, const std::string& plugin, const std::string& bytes,
                      PictureFacts& facts, std::string& problem) {
  ModuleOwner module = LoadPluginAt(folder, plugin);
  if (!module) return problem = plugin + " does not load", false;
  auto getPicture = EntryPoint<GetPictureProc>(module, "GetPicture");
  if (getPicture == nullptr) return problem = plugin + " has no GetPicture", false;
  LocalOwner info, bits;
  int result = getPicture(bytes.data(), static_cast<int32_t>(bytes.size()), PluginInputInMemory, info.put(),
                          bits.put(), nullptr, 0);
  if (result >= 2) return problem = Gave(plugin, "GetPicture", result), false;
  LockedLocal header(info.get());
  if (header.bytes() == nullptr || header.size() < PictureHeaderBytes)
    return problem = plugin + " GetPicture gave no picture information", false;
  PictureHeader picture = ReadPictureHeader(header.bytes());
  facts.width = picture.width;
  int64_t rows = picture.height < 0 ? -int64_t{picture.height} : int64_t{picture.height};
  facts.height = rows > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rows);
  facts.bitCount = picture.bitCount;
  facts.colorCount = PictureColorCount(picture);
  return true;
}

bool ReadArchiveRecords(const std::string& folder, const std::string& plugin, const std::string& bytes,
                        std::vector<MemberRecord>& records, std::string& problem) {
  ModuleOwner module = LoadPluginAt(folder, plugin);
  if (!module) return problem = plugin + " does not load", false;
  auto getArchiveInfo = EntryPoint<GetArchiveInfoProc>(module, "GetArchiveInfo");
  if (getArchiveInfo == nullptr) return problem = plugin + " has no GetArchiveInfo", false;
  LocalOwner handle;
  int result = getArchiveInfo(bytes.data(), static_cast<int32_t>(bytes.size()), PluginInputInMemory, handle.put());
  if (result != 0) return problem = Gave(plugin, "GetArchiveInfo", result), false;
  LockedLocal list(handle.get());
  // Records up to the one whose first byte is 0, none read past the block.
  size_t whole = list.size() / sizeof(PluginFileInfo);
  for (size_t i = 0; i < whole; ++i) {
    PluginFileInfo record;
    std::memcpy(&record, list.bytes() + i * sizeof record, sizeof record);
    if (record.method[0] == 0) break;
    char name[MemberNameCapacity];
    JoinMemberName(record.path, record.fileName, name);  // as the DLL joins them
    records.push_back({name, record.fileSize, record.packedSize, record.timestamp});
  }
  return true;
}

bool ExtractMember(const std::string& folder, const std::string& plugin, const std::string& archiveBytes,
                   const std::string& member, std::string& bytes, std::string& problem) {
  ModuleOwner module = LoadPluginAt(folder, plugin);
  if (!module) return problem = plugin + " does not load", false;
  auto getFileInfo = EntryPoint<GetFileInfoProc>(module, "GetFileInfo");
  auto getFile = EntryPoint<GetFileProc>(module, "GetFile");
  if (getFileInfo == nullptr || getFile == nullptr) return problem = plugin + " has no GetFileInfo or GetFile", false;
  PluginFileInfo record{};
  int found = getFileInfo(archiveBytes.data(), static_cast<int32_t>(archiveBytes.size()), member.c_str(),
                          PluginInputInMemory | PluginIgnoreCase, &record);
  if (found != 0 || record.method[0] == 0) return problem = plugin + " finds no member " + member, false;
  if (record.position > archiveBytes.size() || record.packedSize > archiveBytes.size() - record.position)
    return problem = plugin + " places " + member + " past the end of the archive", false;
  LocalOwner handle;
  int result = getFile(archiveBytes.data() + record.position, static_cast<int32_t>(record.packedSize),
                       reinterpret_cast<char*>(handle.put()), PluginInputInMemory | PluginOutputToMemory, nullptr, 0);
  if (result >= 2) return problem = Gave(plugin, "GetFile", result), false;
  LockedLocal extracted(handle.get());
  if (extracted.bytes() == nullptr || extracted.size() < record.fileSize)
    return problem = plugin + " GetFile gave fewer bytes than " + member + " holds", false;
  bytes.assign(reinterpret_cast<const char*>(extracted.bytes()), record.fileSize);
  return true;
}
