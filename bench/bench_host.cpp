/*
 * File and DLL errors end the process in Fail, so callers need no checks of their own.
 * LoadTavrospi builds the DLL's full path from ProgramFolder, so the current directory plays no
 * part. Screen gathers a window and a memory DC into the record that the library draws through.
 */
#include "bench_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

[[noreturn]] void Fail(const std::string& why) {
  char program[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, program, sizeof program);
  const char* name = std::strrchr(program, '\\');
  std::fprintf(stderr, "%s: %s\n", name != nullptr ? name + 1 : program, why.c_str());
  std::fflush(stderr);
  std::exit(1);
}

std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder = path;
  // With no backslash, rfind gives npos, and npos + 1 wraps to 0: the folder is then empty.
  return folder.substr(0, folder.rfind('\\') + 1);
}

FileBytes ReadWhole(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot open " + path);
  FileBytes read;
  // Only the low 32 bits of the size are fetched, so files must stay below 4 GB.
  read.size = GetFileSize(file, nullptr);
  read.bytes.reset(new char[read.size]);
  DWORD got = 0;
  if (!::ReadFile(file, read.bytes.get(), read.size, &got, nullptr) || got != read.size) Fail("cannot read " + path);
  CloseHandle(file);
  return read;
}

ExportTable LoadTavrospi() {
  HMODULE module = LoadLibraryA((ProgramFolder() + "Tavrospi.dll").c_str());
  if (module == nullptr) Fail("Tavrospi.dll does not load");
  ExportTable exports;
  std::string missing = FindExports(module, exports);
  if (!missing.empty()) Fail("Tavrospi.dll lacks " + missing);
  return exports;
}

Screen::Screen(int width, int height) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "TavrospiBenchScreen";
  // For a second Screen this call fails, and the class registered by the first still serves
  // CreateWindowA.
  RegisterClassA(&windowClass);
  window_ = CreateWindowA("TavrospiBenchScreen", "bench", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                          GetModuleHandleA(nullptr), nullptr);
  HDC windowDC = GetDC(window_);
  dc_ = CreateCompatibleDC(windowDC);
  ReleaseDC(window_, windowDC);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the section top-down, so bits starts at the top row.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  section_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section_ == nullptr) Fail("no screen");
  // Writing here keeps the pages' first-touch faults out of the work that callers time later.
  std::memset(bits, 0x40, size_t((width * 3 + 3) & ~3) * height);
  SelectObject(dc_, section_);
  std::memset(&record_, 0, sizeof record_);
  record_.memoryDC = dc_;
  record_.window = window_;
  record_.viewWidth = 320;
  record_.viewHeight = 240;
}
