// tavrospi: a command-line host for Tavrospi.dll. It loads the DLL beside
// itself and calls the exports exactly as a script would.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/exports.h"

namespace {

struct Exports {
  HMODULE module = nullptr;
  decltype(&::SpiInit) SpiInit = nullptr;
  decltype(&::SpiExit) SpiExit = nullptr;

  bool Load() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder = path;
    folder = folder.substr(0, folder.rfind('\\') + 1);
    module = LoadLibraryExA((folder + "Tavrospi.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return false;
    SpiInit = reinterpret_cast<decltype(SpiInit)>(reinterpret_cast<void*>(GetProcAddress(module, "_SpiInit@16")));
    SpiExit = reinterpret_cast<decltype(SpiExit)>(reinterpret_cast<void*>(GetProcAddress(module, "_SpiExit@16")));
    return SpiInit != nullptr && SpiExit != nullptr;
  }
};

const char* ScanInWords(int32_t result) {
  switch (result) {
    case 0: return "the folder holds *.spi files, but none is an image or archive plug-in";
    case -1: return "image plug-ins found, no archive plug-ins";
    case -2: return "archive plug-ins found, no image plug-ins";
    case -3: return "image and archive plug-ins found";
    case 12: return "the folder is missing, or holds no *.spi file";
    default: return "unexpected result";
  }
}

int Plugins(const char* folder) {
  Exports dll;
  if (!dll.Load()) {
    std::fprintf(stderr, "tavrospi: cannot load Tavrospi.dll beside this program\n");
    return 2;
  }
  int32_t result = dll.SpiInit(0, folder, 0, "");
  std::printf("SpiInit(\"%s\") = %d: %s\n", folder, result, ScanInWords(result));
  dll.SpiExit(0, 0, 0, 0);
  return result <= 0 ? 0 : 1;
}

void Usage() {
  std::printf("usage: tavrospi plugins --plugins DIR\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "plugins") == 0) {
    const char* folder = ".";
    for (int i = 2; i + 1 < argc; ++i)
      if (std::strcmp(argv[i], "--plugins") == 0) folder = argv[i + 1];
    return Plugins(folder);
  }
  Usage();
  return argc >= 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
}
