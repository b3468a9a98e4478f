/*
 * Turns a path into a loaded plug-in module and questions that module through its exported
 * functions. AskPluginKind passes the reported version string to KindFromVersion, while
 * AskIsSupported puts the file question. Nothing is kept between calls, so the caller holds the
 * ModuleOwner for as long as it uses the HMODULE.
 */
#include "loader/plugin_file.h"

#include <cstring>

#include "common/ansi_names.h"
#include "susie_plugin.h"

ProbeSample MakeProbeSample(const void* data, uint32_t length) {
  ProbeSample sample{};
  uint32_t copied = length < ProbeSampleSize ? length : ProbeSampleSize;
  if (copied > 0 && data != nullptr) std::memcpy(sample.bytes, data, copied);
  return sample;
}

PluginKind KindFromVersion(const char* version) {
  // Checking the first two characters keeps version[2] inside the string: "00" reads its NUL there
  // and gives None.
  if (version == nullptr || version[0] == '\0' || version[1] == '\0') return PluginKind::None;
  if (version[2] == 'I') return PluginKind::Image;
  if (version[2] == 'A') return PluginKind::Archive;
  return PluginKind::None;
}

PluginKind AskPluginKind(HMODULE plugin) {
  auto getPluginInfo = FindEntryPoint<GetPluginInfoProc>(plugin, "GetPluginInfo");
  if (getPluginInfo == nullptr) return PluginKind::None;
  char version[256] = {};
  getPluginInfo(0, version, 5);
  return KindFromVersion(version);
}

ModuleOwner LoadPluginFile(const char* path) {
  char absolute[MAX_PATH + 1];
  DWORD length = GetFullPathNameA(path, MAX_PATH, absolute, nullptr);
  // At most 259 characters pass, so the full stop at index 259 and the NUL at 260 still fit the
  // 261 bytes.
  if (length == 0 || length >= MAX_PATH) return ModuleOwner();
  // The file name part, found by character: a trail byte may be 0x5C.
  size_t nameStart = FileNameStart(AnsiCodePageOfSystem(), absolute, length);
  if (std::strchr(absolute + nameStart, '.') == nullptr) {
    absolute[length] = '.';
    absolute[length + 1] = '\0';
  }
  return ModuleOwner(LoadLibraryExA(absolute, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

int AskIsSupported(HMODULE plugin, const char* fileName, const void* head) {
  auto isSupported = FindEntryPoint<IsSupportedProc>(plugin, "IsSupported");
  if (isSupported == nullptr) return -1;
  // Any non-zero answer becomes 1, so a plug-in's own -1 is not taken for a missing IsSupported.
  return isSupported(fileName, const_cast<void*>(head)) != 0 ? 1 : 0;
}
