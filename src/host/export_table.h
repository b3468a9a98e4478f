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
  find(TAVROSPI_NAME_SPIINIT, table.SpiInit);
  find(TAVROSPI_NAME_SPIEXIT, table.SpiExit);
  find(TAVROSPI_NAME_SETSPINAME, table.SetSpiName);
  find(TAVROSPI_NAME_IMAGELOAD, table.ImageLoad);
  find(TAVROSPI_NAME_SETARCNAME, table.SetArcName);
  find(TAVROSPI_NAME_GETARCFILES, table.GetArcFiles);
  find(TAVROSPI_NAME_GETARCSTR, table.GetArcStr);
  find(TAVROSPI_NAME_ARCIMAGELOAD, table.ArcImageLoad);
  find(TAVROSPI_NAME_GETSPIINFO, table.GetSpiInfo);
  return missing;
}
