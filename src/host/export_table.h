// The nine exports as a host finds them: by their decorated names in a
// loaded Tavrospi.dll. Not part of the library itself; the test bench and
// the command-line host look the DLL up through it, as a script host does.
#pragma once
#include <windows.h>

#include <string>

#include "host/exports.h"

struct ExportTable {
  decltype(&::SpiInit) SpiInit = nullptr;
  decltype(&::SpiExit) SpiExit = nullptr;
  decltype(&::SetSpiName) SetSpiName = nullptr;
  decltype(&::ImageLoad) ImageLoad = nullptr;
  decltype(&::SetArcName) SetArcName = nullptr;
  decltype(&::GetArcFiles) GetArcFiles = nullptr;
  decltype(&::GetArcStr) GetArcStr = nullptr;
  decltype(&::ArcImageLoad) ArcImageLoad = nullptr;
  decltype(&::GetSpiInfo) GetSpiInfo = nullptr;
};

// Looks every export up; answers the decorated names that are missing,
// separated by blanks (empty when all nine are there).
inline std::string FindExports(HMODULE dll, ExportTable& table) {
  std::string missing;
  auto find = [&](const char* decorated, auto& proc) {
    proc = reinterpret_cast<std::remove_reference_t<decltype(proc)>>(
        reinterpret_cast<void*>(GetProcAddress(dll, decorated)));
    if (proc == nullptr) missing += (missing.empty() ? "" : " ") + std::string(decorated);
  };
  find("_SpiInit@16", table.SpiInit);
  find("_SpiExit@16", table.SpiExit);
  find("_SetSpiName@16", table.SetSpiName);
  find("_ImageLoad@16", table.ImageLoad);
  find("_SetArcName@16", table.SetArcName);
  find("_GetArcFiles@16", table.GetArcFiles);
  find("_GetArcStr@16", table.GetArcStr);
  find("_ArcImageLoad@16", table.ArcImageLoad);
  find("_GetSpiInfo@16", table.GetSpiInfo);
  return missing;
}
