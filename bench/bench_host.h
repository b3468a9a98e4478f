// What the benchmarks share on the host's side: ending on a failure, the
// program's folder, whole files in memory, plug-in entry points, and a host
// screen to draw on.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "host/export_table.h"
#include "tavrospi.h"

// Prints "<program>: why" and ends the benchmark with status 1.
[[noreturn]] void Fail(const std::string& why);

// The running program's folder, with a trailing backslash.
std::string ProgramFolder();

// The whole file in a buffer of its own, read with one ReadFile.
struct FileBytes {
  std::unique_ptr<char[]> bytes;
  DWORD size = 0;
};
FileBytes ReadWhole(const std::string& path);

// Tavrospi.dll beside the program, loaded as a host loads it, with all nine
// exports; ends the benchmark when it does not load or lacks one.
ExportTable LoadTavrospi();

// A plug-in's entry point; ends the benchmark when it has none.
template <class Proc>
Proc Entry(HMODULE module, const char* name) {
  auto proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (proc == nullptr) Fail(std::string("no entry point ") + name);
  return proc;
}

// A host screen: a memory DC holding a 24-bit DIB section (its pages
// touched once, as a host that has drawn on it), and a window.
class Screen {
 public:
  Screen(int width, int height);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  HostScreen* record() { return &record_; }
  HDC dc() const { return dc_; }

 private:
  HostScreen record_;
  HWND window_;
  HDC dc_;
  HBITMAP section_;
};
