#include "cli_dll.h"

#include <cstdio>

std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length < sizeof path ? length : 0);
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

bool LoadTavrospi(TavrospiExports& dll) {
  std::string path = ProgramFolder() + "Tavrospi.dll";
  dll.module.reset(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!dll.module) {
    std::fprintf(stderr, "tavrospi: cannot load %s (error %lu): it must lie beside tavrospi.exe\n", path.c_str(),
                 GetLastError());
    return false;
  }
  std::string missing = FindExports(dll.module.get(), dll);
  if (!missing.empty()) std::fprintf(stderr, "tavrospi: Tavrospi.dll lacks the exports %s\n", missing.c_str());
  return missing.empty();
}

const char* ResultMeaning(ExportKind kind, int32_t result) {
  switch (kind) {
    case ExportKind::SpiInit:
      switch (result) {
        case 0: return "the folder holds *.spi files, but none is an image or archive plug-in";
        case -1: return "image plug-ins found, no archive plug-in";
        case -2: return "archive plug-ins found, no image plug-in";
        case -3: return "image and archive plug-ins found";
        case 12: return "the folder is missing, holds no *.spi file, or its path is longer than 254 bytes";
      }
      break;
    case ExportKind::SetSpiName:
      switch (result) {
        case 0: return "chosen for every picture load";
        case -1: return "not an image plug-in that the scan listed; no plug-in is chosen";
        case 12: return "not a file in the plug-in folder; the earlier choice stays";
      }
      break;
    case ExportKind::Picture:
      switch (result) {
        case 0: return "drawn";
        case -1: return "no plug-in accepts the file";
        case 7: return "the file's memory cannot be had (an empty file gives this too)";
        case 12: return "a plug-in cannot be used, does not find the member, or its call failed";
        case 13: return "not in the pack or on disk";
      }
      break;
    case ExportKind::SetArcName:
      switch (result) {
        case 0: return "the current archive";
        case 13: return "not in the pack or on disk";
      }
      break;
    case ExportKind::GetArcFiles:
    case ExportKind::GetArcStr:
      if (kind == ExportKind::GetArcFiles && result <= 0) return "minus the longest member name's length";
      switch (result) {
        case 0: return "the names are written";
        case -1: return "no plug-in accepts the file";
        case 7: return "the file's memory cannot be had (an empty file gives this too)";
        case 12: return "the archive plug-in cannot be used, or its call failed";
        case 13: return "not in the pack or on disk";
      }
      break;
    case ExportKind::GetSpiInfo:
      switch (result) {
        case 0: return "answered";
        case 12: return "no plug-in chosen, it does not load, or it has no GetPluginInfo";
      }
      break;
  }
  return "unexpected result";
}

void PrintCall(const std::string& call, int32_t result, const char* meaning) {
  std::printf("%-44s = %3d  %s\n", call.c_str(), result, meaning);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
