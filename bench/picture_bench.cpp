// The picture benchmark's Windows side (bench/picture_bench.sh runs it
// under Wine, round by round beside the native decoders of
// native_decode.cpp). In the pictures' folder:
//
//   picture_bench.exe --round FILE...   one line per file: the medians of five
//       GetPicture calls on the file in memory, of five ImageLoad calls, and
//       of five of the contract's least work (LeastWork), and of five
//       directory searches for the file (ImageLoad's size probe), in
//       milliseconds.
//   picture_bench.exe --peak FILE       the peak working set's growth over one
//       ImageLoad in this fresh process, the file's size and the bitmap's.
//   picture_bench.exe --peak-direct FILE   the same over reading the file and
//       GetPicture alone.
//
// Tavrospi.dll lies beside the program; iftavimg.spi in its plugins folder.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_host.h"
#include "host/exports.h"
#include "susie_plugin.h"

namespace {

double Milliseconds(const std::function<void()>& work) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  work();
  QueryPerformanceCounter(&end);
  return double(end.QuadPart - start.QuadPart) * 1e3 / double(frequency.QuadPart);
}

constexpr int Samples = 5;

double MedianOf(const std::function<void()>& work) {
  double samples[Samples];
  for (double& sample : samples) sample = Milliseconds(work);
  std::sort(samples, samples + Samples);
  return samples[Samples / 2];
}

// Medians of two kinds of work that alternate, the first going first in
// every other sample.
void MedianOfPair(const std::function<void()>& first, const std::function<void()>& second, double& firstMedian,
                  double& secondMedian) {
  double a[Samples], b[Samples];
  for (int i = 0; i < Samples; ++i) {
    if (i % 2 == 0) {
      a[i] = Milliseconds(first);
      b[i] = Milliseconds(second);
    } else {
      b[i] = Milliseconds(second);
      a[i] = Milliseconds(first);
    }
  }
  std::sort(a, a + Samples);
  std::sort(b, b + Samples);
  firstMedian = a[Samples / 2];
  secondMedian = b[Samples / 2];
}

// Tavrospi.dll with the shipped plug-ins' folder scanned.
struct Library : ExportTable {
  Library() : ExportTable(LoadTavrospi()) {
    if (SpiInit(0, (ProgramFolder() + "plugins").c_str(), 0, "") >= 0) Fail("SpiInit finds no plug-in");
  }
};

std::string PluginPath() { return ProgramFolder() + "plugins\\iftavimg.spi"; }

HMODULE LoadPlugin() {
  HMODULE plugin = LoadLibraryExA(PluginPath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (plugin == nullptr) Fail("iftavimg.spi does not load");
  return plugin;
}

struct Picture {
  HLOCAL info = nullptr, bits = nullptr;
};
Picture Decode(GetPictureProc getPicture, const FileBytes& file) {
  Picture picture;
  if (getPicture(file.bytes.get(), static_cast<int32_t>(file.size), PluginInputInMemory, &picture.info,
                 &picture.bits, nullptr, 0) >= 2)
    Fail("GetPicture fails");
  return picture;
}
void Free(Picture& picture) {
  LocalFree(picture.info);
  LocalFree(picture.bits);
}

// The least work that an ImageLoad of the file demands, done here
// directly: read the file, load the plug-in, IsSupported on the head, free
// it (the probe), load it again, GetPicture, free it, draw the picture and
// free both handles.
void LeastWork(const std::string& name, Screen& screen) {
  FileBytes file = ReadWhole(name);
  HMODULE probe = LoadPlugin();
  if (Entry<IsSupportedProc>(probe, "IsSupported")(name.c_str(), file.bytes.get()) == 0) Fail("declined " + name);
  FreeLibrary(probe);
  HMODULE plugin = LoadPlugin();
  Picture picture = Decode(Entry<GetPictureProc>(plugin, "GetPicture"), file);
  FreeLibrary(plugin);
  auto* header = static_cast<BITMAPINFO*>(LocalLock(picture.info));
  void* rows = LocalLock(picture.bits);
  StretchDIBits(screen.dc(), 0, 0, header->bmiHeader.biWidth, header->bmiHeader.biHeight, 0, 0,
                header->bmiHeader.biWidth, header->bmiHeader.biHeight, rows, header, DIB_RGB_COLORS, SRCCOPY);
  LocalUnlock(picture.info);
  LocalUnlock(picture.bits);
  Free(picture);
}

int RunRound(int count, char** files) {
  Library library;
  Screen screen(4096, 4096);
  static PaletteTable table;
  for (int i = 0; i < count; ++i) {
    const std::string name = files[i];
    FileBytes file = ReadWhole(name);
    HMODULE plugin = LoadPlugin();
    auto getPicture = Entry<GetPictureProc>(plugin, "GetPicture");
    Picture warm = Decode(getPicture, file);
    Free(warm);
    double decode = MedianOf([&] {
      Picture picture = Decode(getPicture, file);
      Free(picture);
    });
    FreeLibrary(plugin);
    // ImageLoad and its least work alternate, sample by sample.
    double imageLoad = 0, least = 0;
    MedianOfPair([&] {
      if (library.ImageLoad(screen.record(), name.c_str(), 0, &table) != 0) Fail("ImageLoad " + name);
    }, [&] { LeastWork(name, screen); }, imageLoad, least);
    // What ImageLoad does besides: the directory search that gives it the
    // file's size before reading it.
    double probe = MedianOf([&] {
      WIN32_FIND_DATAA match;
      HANDLE search = FindFirstFileA(name.c_str(), &match);
      if (search != INVALID_HANDLE_VALUE) FindClose(search);
    });
    std::printf("%s %.3f %.3f %.3f %.3f\n", name.c_str(), decode, imageLoad, least, probe);
    std::fflush(stdout);
  }
  return 0;
}

// With `direct`, the load is the file read and GetPicture alone, without
// the library and its drawing.
int RunPeak(const std::string& name, bool direct) {
  Library library;
  Screen screen(4096, 4096);
  static PaletteTable table;
  // The plug-in's code is in the working set before the load.
  FreeLibrary(LoadPlugin());
  PROCESS_MEMORY_COUNTERS before{}, after{};
  GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
  if (direct) {
    FileBytes file = ReadWhole(name);
    HMODULE plugin = LoadPlugin();
    Picture picture = Decode(Entry<GetPictureProc>(plugin, "GetPicture"), file);
    Free(picture);
    FreeLibrary(plugin);
  } else if (library.ImageLoad(screen.record(), name.c_str(), 0, &table) != 0) {
    Fail("ImageLoad " + name);
  }
  GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
  FileBytes file = ReadWhole(name);
  HMODULE plugin = LoadPlugin();
  Picture picture = Decode(Entry<GetPictureProc>(plugin, "GetPicture"), file);
  size_t bitmap = LocalSize(picture.info) + LocalSize(picture.bits);
  Free(picture);
  FreeLibrary(plugin);
  std::printf("%s %.0f %lu %lu\n", name.c_str(),
              double(after.PeakWorkingSetSize) - double(before.WorkingSetSize), static_cast<unsigned long>(file.size),
              static_cast<unsigned long>(bitmap));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--round") == 0) return RunRound(argc - 2, argv + 2);
  if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) return RunPeak(argv[2], false);
  if (argc == 3 && std::strcmp(argv[1], "--peak-direct") == 0) return RunPeak(argv[2], true);
  std::fprintf(stderr, "usage: picture_bench.exe --round FILE... | --peak FILE | --peak-direct FILE\n");
  return 2;
}
