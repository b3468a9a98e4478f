/*
 * Loads Susie plug-ins and calls their entry points to learn which one accepts a file, how large a
 * picture is and what an archive holds. A module is held by an owner local to the call, so no
 * module handle is kept between calls. FindAcceptingPlugin yields a plug-in name that the reading
 * functions can take, along with the file's bytes in memory. Those functions return false with the
 * cause in `problem`, and what a plug-in returns in allocated blocks is copied out before the
 * blocks are released.
 */
#include "cli_probe.h"

#include <windows.h>

#include <cstring>

#include "archive/member_name.h"
#include "common/ansi_names.h"
#include "common/owners.h"
#include "common/result_words.h"
#include "iftavimg/picture_info.h"
#include "picture/picture_layout.h"
#include "susie_plugin.h"

namespace {

ModuleOwner LoadPluginAt(const std::string& folder, const std::string& name) {
  return LoadPluginFile((PluginFolderPath(folder) + name).c_str());
}

// For example "a.spi GetPicture gave 2 (...)", with the result's meaning in the brackets.
std::string Gave(const std::string& plugin, const char* entry, int result) {
  return plugin + " " + entry + " gave " + std::to_string(result) + " (" + PluginResultWords(result) + ")";
}

}  // namespace

std::string PluginFolderPath(const std::string& folder) {
  char full[MAX_PATH] = {};
  // GetFullPathNameA returns 0 on failure and the needed size when the buffer is too small, so a
  // length outside 1 to MAX_PATH - 1 keeps the folder as it was given.
  DWORD length = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
  std::string path = length > 0 && length < sizeof full ? std::string(full, length) : folder;
  const AnsiCodePage& page = AnsiCodePageOfSystem();
  if (!path.empty() && !EndsInSeparator(page, path.data(), path.size())) path += '\\';
  return path;
}

std::vector<std::string> PluginsOfKind(const std::string& folder, PluginKind kind) {
  std::vector<std::string> names;
  ForEachPluginFile((PluginFolderPath(folder) + PluginPattern).c_str(), [&](const char* name) {
    ModuleOwner plugin = LoadPluginAt(folder, name);
    if (plugin && AskPluginKind(plugin.get()) == kind) names.push_back(name);
  });
  return names;
}

// With `chosen` empty the candidates are the plug-ins of the wanted kind in scan order; a chosen
// name is tried without a check of its kind. The walk ends at the first answer of 1, so the winner
// is then the last name in `asked`.
Acceptance FindAcceptingPlugin(const std::string& folder, PluginKind kind, const std::string& chosen,
                               const std::string& fileName, const std::string& bytes) {
  ProbeSample sample = MakeProbeSample(bytes.data(), static_cast<uint32_t>(bytes.size()));
  Acceptance acceptance;
  std::vector<std::string> candidates = chosen.empty() ? PluginsOfKind(folder, kind) : std::vector<std::string>{chosen};
  for (const std::string& name : candidates) {
    ModuleOwner plugin = LoadPluginAt(folder, name);
    if (!plugin) continue;
    int accepted = AskIsSupported(plugin.get(), fileName.c_str(), sample.bytes);
    // An answer of -1 is passed over before the name is recorded; any other answer puts it in
    // `asked`, even when the file is refused.
    if (accepted == -1) continue;
    acceptance.asked.push_back(name);
    if (accepted == 1) {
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
  auto getPicture = FindEntryPoint<GetPictureProc>(module.get(), "GetPicture");
  if (getPicture == nullptr) return problem = plugin + " has no GetPicture", false;
  // Declared after the module, so both blocks are released before the plug-in is.
  LocalOwner info, bits;
  int result = getPicture(bytes.data(), static_cast<int32_t>(bytes.size()), PluginInputInMemory, info.put(),
                          bits.put(), nullptr, 0);
  // Results below 2 go on to the size check, which fails unless a whole picture header came back.
  if (result >= 2) return problem = Gave(plugin, "GetPicture", result), false;
  LockedLocal header(info.get());
  if (header.bytes() == nullptr || header.size() < PictureHeaderBytes)
    return problem = plugin + " GetPicture gave no picture information", false;
  PictureHeader picture = ReadPictureHeader(header.bytes());
  facts.width = picture.width;
  // Widened to 64 bits before the sign changes: -600 becomes 600, and -2147483648 becomes
  // 2147483648, which the next line caps at 2147483647.
  int64_t rows = picture.height < 0 ? -int64_t{picture.height} : int64_t{picture.height};
  facts.height = rows > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rows);
  facts.bitCount = picture.bitCount;
  facts.colorCount = PictureColorCount(picture);
  return true;
}

// The quick answer counts only with result 0, a positive width and a nonzero height; otherwise the
// picture is decoded. The inner scope releases the module before ReadPictureFacts loads it again.
// The quick path leaves colorCount as the caller had it.
bool ReadPictureSize(const std::string& folder, const std::string& plugin, const std::string& bytes,
                     PictureFacts& facts, std::string& problem) {
  {
    ModuleOwner module = LoadPluginAt(folder, plugin);
    if (!module) return problem = plugin + " does not load", false;
    auto getPictureInfo = FindEntryPoint<GetPictureInfoProc>(module.get(), "GetPictureInfo");
    PictureInfo info{};
    if (getPictureInfo != nullptr &&
        getPictureInfo(bytes.data(), static_cast<int32_t>(bytes.size()), PluginInputInMemory, &info) == 0 &&
        info.width > 0 && info.height != 0) {
      if (info.textInfo != nullptr) LocalFree(info.textInfo);
      facts.width = info.width;
      facts.height = info.height < 0 ? (info.height == INT32_MIN ? INT32_MAX : -info.height) : info.height;
      facts.bitCount = info.colorDepth > 0 ? static_cast<unsigned>(info.colorDepth) : 0;
      return true;
    }
    // A rejected answer can still carry a text block, which has to be freed too. The zeroed record
    // keeps this test valid when the entry point is missing and nothing was called.
    if (info.textInfo != nullptr) LocalFree(info.textInfo);
  }
  return ReadPictureFacts(folder, plugin, bytes, facts, problem);
}

// Appends to `records` without clearing it, so a caller that reuses the vector keeps its earlier
// entries.
bool ReadArchiveRecords(const std::string& folder, const std::string& plugin, const std::string& bytes,
                        std::vector<MemberRecord>& records, std::string& problem) {
  ModuleOwner module = LoadPluginAt(folder, plugin);
  if (!module) return problem = plugin + " does not load", false;
  auto getArchiveInfo = FindEntryPoint<GetArchiveInfoProc>(module.get(), "GetArchiveInfo");
  if (getArchiveInfo == nullptr) return problem = plugin + " has no GetArchiveInfo", false;
  LocalOwner handle;
  int result = getArchiveInfo(bytes.data(), static_cast<int32_t>(bytes.size()), PluginInputInMemory, handle.put());
  if (result != 0) return problem = Gave(plugin, "GetArchiveInfo", result), false;
  LockedLocal list(handle.get());
  // Records up to the one whose first byte is 0, none read past the block.
  size_t whole = list.size() / sizeof(PluginFileInfo);
  // The division drops a partial record at the block's end, and the bound stops a list that has no
  // terminating record.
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
  auto getFileInfo = FindEntryPoint<GetFileInfoProc>(module.get(), "GetFileInfo");
  auto getFile = FindEntryPoint<GetFileProc>(module.get(), "GetFile");
  if (getFileInfo == nullptr || getFile == nullptr) return problem = plugin + " has no GetFileInfo or GetFile", false;
  PluginFileInfo record{};
  int found = getFileInfo(archiveBytes.data(), static_cast<int32_t>(archiveBytes.size()), member.c_str(),
                          PluginInputInMemory | PluginIgnoreCase, &record);
  // An answer of 0 with an empty method field also counts as no match, since the record was zeroed
  // beforehand and nothing was filled in there.
  if (found == PluginNothingMatches || (found == 0 && record.method[0] == 0))
    return problem = member + " is not in the archive", false;
  if (found != 0) return problem = Gave(plugin, "GetFileInfo", found), false;
  // The position is tested first, so the subtraction cannot go below zero. In an archive of 1000
  // bytes, position 900 leaves 100, and a packed size of 200 is refused.
  if (record.position > archiveBytes.size() || record.packedSize > archiveBytes.size() - record.position)
    return problem = plugin + " places " + member + " past the end of the archive", false;
  LocalOwner handle;
  // With output to memory, the parameter typed as a character pointer carries the address of a
  // handle that the plug-in fills in.
  int result = getFile(archiveBytes.data() + record.position, static_cast<int32_t>(record.packedSize),
                       reinterpret_cast<char*>(handle.put()), PluginInputInMemory | PluginOutputToMemory, nullptr, 0);
  if (result >= 2) return problem = Gave(plugin, "GetFile", result), false;
  LockedLocal extracted(handle.get());
  // A member of size 0 needs no block. For others the block may be larger than the member, so
  // fileSize decides how much is copied.
  if (record.fileSize > 0 && (extracted.bytes() == nullptr || extracted.size() < record.fileSize))
    return problem = plugin + " GetFile gave fewer bytes than " + member + " holds", false;
  bytes.assign(reinterpret_cast<const char*>(extracted.bytes()), record.fileSize);
  return true;
}
