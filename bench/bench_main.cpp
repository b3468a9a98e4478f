// The benchmark: each case timed side by side with its baseline, the least
// work that the library's contract demands, done here directly with the
// same plug-ins. Library and baseline alternate within each round; the
// table gives the medians and the median of the rounds' ratios. Peak memory
// is measured in fresh processes.
//
// The shipped plug-ins keep a TLS slot of every load (see README,
// Reliability), and a process runs out of slots after some thousand loads:
// every case therefore runs in a process of its own, and the case of a
// hundred plug-ins in a fresh process per round.
//
//   tavrospi_bench.exe [rounds]   prepares bin\bench-work and runs every case (7 rounds)
//   tavrospi_bench.exe --child <case> <rounds> <results file>
//   tavrospi_bench.exe --peak library|baseline shipped|lean <results file>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_files.h"
#include "bench_host.h"
#include "host/exports.h"
#include "susie_plugin.h"
#include "tools/pack_writer.h"

namespace {

std::string WorkFolder() { return ProgramFolder() + "bench-work\\"; }

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return double(counter.QuadPart) / double(frequency.QuadPart);
}

double Seconds(const std::function<void()>& work) {
  double start = Now();
  work();
  return Now() - start;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) Fail("cannot write " + path);
  std::fclose(out);
}

// ------------------------------------------------------------ the DLL

// The exports as the host finds them.
struct TavrospiDll : ExportTable {
  TavrospiDll() : ExportTable(LoadTavrospi()) {}
};

// ------------------------------------------------------------ baselines

HMODULE LoadPluginLibrary(const std::string& path) {
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) Fail("cannot load " + path);
  return module;
}

// IsSupported, GetPicture, StretchDIBits onto the screen, both handles freed.
void DecodeAndDraw(HMODULE plugin, const char* name, const FileBytes& file, Screen& screen) {
  if (Entry<IsSupportedProc>(plugin, "IsSupported")(name, file.bytes.get()) == 0) Fail("the plug-in declines");
  HLOCAL info = nullptr, bits = nullptr;
  if (Entry<GetPictureProc>(plugin, "GetPicture")(file.bytes.get(), static_cast<int32_t>(file.size),
                                                  PluginInputInMemory, &info, &bits, nullptr, 0) >= 2)
    Fail("GetPicture fails");
  auto* header = static_cast<BITMAPINFO*>(LocalLock(info));
  void* rows = LocalLock(bits);
  StretchDIBits(screen.dc(), 0, 0, header->bmiHeader.biWidth, header->bmiHeader.biHeight, 0, 0,
                header->bmiHeader.biWidth, header->bmiHeader.biHeight, rows, header, DIB_RGB_COLORS, SRCCOPY);
  LocalUnlock(info);
  LocalUnlock(bits);
  LocalFree(info);
  LocalFree(bits);
}

// Names of the files matching folder\*.spi in directory search order.
std::vector<std::string> PluginsInSearchOrder(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA match;
  HANDLE search = FindFirstFileA((folder + "\\*.spi").c_str(), &match);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.push_back(match.cFileName);
  while (FindNextFileA(search, &match));
  FindClose(search);
  return names;
}

// ------------------------------------------------------------ the cases

// What a case measures and its target: the largest ratio of the library's
// median to the baseline's (0: reported only).
// A case may time a second baseline in the same rounds, printed as a row
// of its own (extraLabel, extraTitle) against the same library medians.
struct CaseInfo {
  const char* label;
  const char* title;
  double target;
  const char* extraLabel = nullptr;
  const char* extraTitle = nullptr;
};
const CaseInfo Cases[] = {
    {"1", "ImageLoad, 4096 x 4096 24-bit BMP", 1.10},
    {"2", "ImageLoad, 64 x 64, 16 image plug-ins, the last accepts", 1.15},
    {"3", "ImageLoad of a 1 MB BMP, last of 10,000 pack entries / from disk", 2.0},
    {"3b", "ImageLoad of a disk file, the pack named / no pack", 0},
    {"4", "GetArcFiles, ZIP of 10,000 members", 1.10, "4b",
     "GetArcFiles / the baseline plus the probe's load, IsSupported, free"},
    {"5", "SpiInit, a folder of 100 plug-ins", 1.10},
};
constexpr int CaseCount = sizeof Cases / sizeof Cases[0];
constexpr int HundredPluginsCase = 5;  // index of case 5 in Cases
constexpr uint32_t PackOffset = 4096;
constexpr int PeakSide = 3344;  // a 24-bit BMP of 3344 x 3344 pixels holds 32 MiB

// The timed work of a case; `before...` runs untimed before each sample.
struct CaseWork {
  std::function<void()> beforeLibrary, library, beforeBaseline, baseline;
  std::function<void()> extraBaseline = nullptr;
};

CaseWork MakeCase(int index, TavrospiDll& dll, Screen& screen) {
  static PaletteTable table;
  auto image = [&dll, &screen](const char* name) {
    return [&dll, &screen, name] {
      if (dll.ImageLoad(screen.record(), name, 0, &table) != 0) Fail(std::string("ImageLoad ") + name);
    };
  };
  auto scan = [&dll](const char* folder, const std::string& locator) {
    return [&dll, folder, locator] {
      if (dll.SpiInit(0, folder, 0, locator.c_str()) >= 0) Fail(std::string("SpiInit ") + folder);
    };
  };
  const std::string work = WorkFolder(), pack = "pack.dat," + std::to_string(PackOffset);
  switch (index) {
    case 0:
      return {scan("one", ""), image("big.bmp"), nullptr, [&screen, work] {
                FileBytes file = ReadWhole("big.bmp");
                HMODULE plugin = LoadPluginLibrary(work + "one\\iftavimg.spi");
                DecodeAndDraw(plugin, "big.bmp", file, screen);
                FreeLibrary(plugin);
              }};
    case 1: {
      std::vector<std::string> paths;
      for (const std::string& name : PluginsInSearchOrder("sixteen")) paths.push_back(work + "sixteen\\" + name);
      return {scan("sixteen", ""), image("small.bmp"), nullptr, [&screen, paths] {
                FileBytes file = ReadWhole("small.bmp");
                for (size_t i = 0; i < paths.size(); ++i) {
                  HMODULE plugin = LoadPluginLibrary(paths[i]);
                  if (i + 1 < paths.size()) {
                    if (Entry<IsSupportedProc>(plugin, "IsSupported")("small.bmp", file.bytes.get()) != 0)
                      Fail("a plug-in before the last accepts");
                  } else {
                    DecodeAndDraw(plugin, "small.bmp", file, screen);
                  }
                  FreeLibrary(plugin);
                }
              }};
    }
    // The pack is recorded by the first call after SpiInit names it, untimed,
    // as a host's first call records it once.
    case 2:
      return {[scan, image, pack] { scan("one", pack)(), image("mid.bmp")(); }, image("mid.bmp"), scan("one", ""),
              image("mid.bmp")};
    case 3:
      return {[scan, image, pack] { scan("one", pack)(), image("disk.bmp")(); }, image("disk.bmp"), scan("one", ""),
              image("disk.bmp")};
    case 4: {
      // The second baseline also does what the probe adds: a load of the
      // plug-in, IsSupported on the archive's head, and its release.
      auto listDirectly = [work](bool probe) {
        FileBytes file = ReadWhole("many.zip");
        const std::string path = work + "zip\\axtavarc.spi";
        if (probe) {
          HMODULE plugin = LoadPluginLibrary(path);
          if (Entry<IsSupportedProc>(plugin, "IsSupported")("many.zip", file.bytes.get()) == 0)
            Fail("the ZIP plug-in declines");
          FreeLibrary(plugin);
        }
        HMODULE plugin = LoadPluginLibrary(path);
        HLOCAL records = nullptr;
        if (Entry<GetArchiveInfoProc>(plugin, "GetArchiveInfo")(file.bytes.get(), static_cast<int32_t>(file.size),
                                                                PluginInputInMemory, &records) != 0)
          Fail("GetArchiveInfo");
        LocalFree(records);
        FreeLibrary(plugin);
      };
      return {scan("zip", ""),
              [&dll] {
                int32_t count = -1;
                if (dll.GetArcFiles(&count, "many.zip", 0, 0) >= 0 || count != 10000) Fail("GetArcFiles");
              },
              nullptr, [listDirectly] { listDirectly(false); }, [listDirectly] { listDirectly(true); }};
    }
    case HundredPluginsCase: {
      std::vector<std::string> paths;
      for (const std::string& name : PluginsInSearchOrder("hundred")) paths.push_back(work + "hundred\\" + name);
      return {nullptr, scan("hundred", ""), nullptr, [paths] {
                for (const std::string& path : paths) {
                  HMODULE plugin = LoadPluginLibrary(path);
                  char version[5] = {};
                  Entry<GetPluginInfoProc>(plugin, "GetPluginInfo")(0, version, sizeof version);
                  FreeLibrary(plugin);
                }
              }};
    }
  }
  Fail("no such case");
}

// Child: one warm-up of each, then `rounds` rounds alternating which goes
// first; one line "<library seconds> <baseline seconds>" per round.
int RunChild(int index, int rounds, const std::string& resultsPath) {
  SetCurrentDirectoryA(WorkFolder().c_str());
  TavrospiDll dll;
  Screen screen(4096, 4096);
  CaseWork c = MakeCase(index, dll, screen);
  auto sample = [](const std::function<void()>& before, const std::function<void()>& work) {
    if (before) before();
    return Seconds(work);
  };
  // Library, baseline and the second baseline when there is one; the order
  // turns by one each round.
  std::vector<std::function<double()>> works = {[&] { return sample(c.beforeLibrary, c.library); },
                                                [&] { return sample(c.beforeBaseline, c.baseline); }};
  if (c.extraBaseline) works.push_back([&] { return sample(c.beforeBaseline, c.extraBaseline); });
  for (auto& work : works) work();
  FILE* results = std::fopen(resultsPath.c_str(), "w");
  if (results == nullptr) Fail("cannot write " + resultsPath);
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> seconds(works.size());
    for (size_t i = 0; i < works.size(); ++i) {
      size_t which = (i + round) % works.size();
      seconds[which] = works[which]();
    }
    for (double value : seconds) std::fprintf(results, "%.9f ", value);
    std::fprintf(results, "\n");
  }
  std::fclose(results);
  return 0;
}

// Child: the working set and its peak before, and the peak after, one
// picture load of a 32 MB file through the library or directly, with the
// shipped image plug-in (peak.bmp) or the lean fake one (peak.fak), which
// decodes without a working copy of its own.
int RunPeak(const std::string& which, const std::string& plugin, const std::string& resultsPath) {
  SetCurrentDirectoryA(WorkFolder().c_str());
  TavrospiDll dll;
  Screen screen(PeakSide, PeakSide);
  bool shipped = plugin == "shipped";
  const char* folder = shipped ? "one" : "lean";
  const char* name = shipped ? "peak.bmp" : "peak.fak";
  const std::string path = WorkFolder() + folder + (shipped ? "\\iftavimg.spi" : "\\lean.spi");
  if (dll.SpiInit(0, folder, 0, "") >= 0) Fail(std::string("SpiInit ") + folder);
  // The plug-in's code is in the working set before either load.
  FreeLibrary(LoadPluginLibrary(path));
  PROCESS_MEMORY_COUNTERS before{}, after{};
  GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
  if (which == "library") {
    static PaletteTable table;
    if (dll.ImageLoad(screen.record(), name, 0, &table) != 0) Fail(std::string("ImageLoad ") + name);
  } else {
    FileBytes file = ReadWhole(name);
    HMODULE library = LoadPluginLibrary(path);
    DecodeAndDraw(library, name, file, screen);
    FreeLibrary(library);
  }
  GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
  FILE* results = std::fopen(resultsPath.c_str(), "w");
  if (results == nullptr) Fail("cannot write " + resultsPath);
  std::fprintf(results, "%lu %lu %lu\n", static_cast<unsigned long>(before.WorkingSetSize),
               static_cast<unsigned long>(before.PeakWorkingSetSize),
               static_cast<unsigned long>(after.PeakWorkingSetSize));
  std::fclose(results);
  return 0;
}

// ------------------------------------------------------------ the parent

void CopyPlugin(const std::string& from, const std::string& to) {
  if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) Fail("cannot copy " + from + " to " + to);
}

void Prepare() {
  const std::string work = WorkFolder(), bin = ProgramFolder();
  const std::string image = bin + "plugins\\iftavimg.spi", archive = bin + "plugins\\axtavarc.spi";
  const std::string decliner = bin + "fakes\\hostile_image.spi";
  CreateDirectoryA(work.c_str(), nullptr);
  for (const char* folder : {"one", "lean", "zip", "sixteen", "hundred"})
    CreateDirectoryA((work + folder).c_str(), nullptr);
  CopyPlugin(image, work + "one\\iftavimg.spi");
  CopyPlugin(decliner, work + "lean\\lean.spi");
  CopyPlugin(archive, work + "zip\\axtavarc.spi");
  // Fifteen image plug-ins that decline a BMP, then the shipped one last in
  // search order: the decliners are copied first, and the one that the
  // search reports last becomes the shipped plug-in.
  char name[32];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(name, sizeof name, "sixteen\\d%02d.spi", i);
    CopyPlugin(decliner, work + name);
  }
  CopyPlugin(image, work + "sixteen\\" + PluginsInSearchOrder(work + "sixteen").back());
  for (int i = 0; i < 50; ++i) {
    std::snprintf(name, sizeof name, "hundred\\i%02d.spi", i);
    CopyPlugin(image, work + name);
    std::snprintf(name, sizeof name, "hundred\\a%02d.spi", i);
    CopyPlugin(archive, work + name);
  }

  WriteFile(work + "big.bmp", WriteBmp(4096, 4096));
  WriteFile(work + "small.bmp", WriteBmp(64, 64));
  std::string peak = WriteBmp(PeakSide, PeakSide);
  WriteFile(work + "peak.bmp", peak);
  // The same size for the lean fake plug-in: its first line, then filler.
  std::string lean = "FAKE accept=* width=" + std::to_string(PeakSide) + " height=" + std::to_string(PeakSide) + " \n";
  lean.resize(peak.size(), 'x');
  WriteFile(work + "peak.fak", lean);
  std::string middle = WriteBmp(592, 592);
  WriteFile(work + "mid.bmp", middle);
  WriteFile(work + "disk.bmp", middle);
  std::vector<PackMember> entries;
  for (int i = 0; i < 9999; ++i) {
    std::snprintf(name, sizeof name, "filler%05d.dat", i);
    entries.emplace_back(name, std::string(16, 'x'));
  }
  entries.emplace_back("mid.bmp", middle);
  WriteFile(work + "pack.dat", PackInHostFile(WritePack(entries), PackOffset));
  std::vector<ZipMember> members;
  for (int i = 0; i < 10000; ++i) {
    std::snprintf(name, sizeof name, "folder/member%05d.txt", i);
    members.push_back({name, std::string(32, char('a' + i % 26))});
  }
  WriteFile(work + "many.zip", WriteZip(members));
}

// Runs this program with the arguments; the lines of the results file.
std::vector<std::string> RunSelf(const std::string& arguments) {
  std::string results = WorkFolder() + "results.txt";
  DeleteFileA(results.c_str());
  char program[MAX_PATH];
  GetModuleFileNameA(nullptr, program, sizeof program);
  std::string command = "\"" + std::string(program) + "\" " + arguments + " \"" + results + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    Fail("cannot start " + command);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  if (exitCode != 0) Fail("the run " + arguments + " failed");
  std::vector<std::string> lines;
  FILE* in = std::fopen(results.c_str(), "r");
  char line[256];
  while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) lines.push_back(line);
  if (in != nullptr) std::fclose(in);
  return lines;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int RunAll(int rounds) {
  std::printf("Preparing %s ...\n", WorkFolder().c_str());
  std::fflush(stdout);
  Prepare();
  std::printf("\n%-66s %12s %12s %7s %8s\n", "case (medians; ratio: median of the rounds' ratios)", "library",
              "baseline", "ratio", "target");
  for (int index = 0; index < CaseCount; ++index) {
    std::vector<double> library, baseline, extra;
    // A hundred plug-ins take a fresh process per round; the rest one each.
    bool hundred = index == HundredPluginsCase;
    int processes = hundred ? rounds : 1, perProcess = hundred ? 1 : rounds;
    for (int p = 0; p < processes; ++p)
      for (const std::string& line : RunSelf("--child " + std::to_string(index) + " " + std::to_string(perProcess))) {
        double l = 0, b = 0, e = 0;
        int read = std::sscanf(line.c_str(), "%lf %lf %lf", &l, &b, &e);
        if (read < 2) continue;
        library.push_back(l);
        baseline.push_back(b);
        if (read == 3) extra.push_back(e);
      }
    const CaseInfo& c = Cases[index];
    double l = Median(library);
    // The ratio is the median of the rounds' own ratios: the two samples of
    // a round lie next to each other in time, so a machine that speeds up
    // or slows down between rounds moves both alike.
    auto row = [&library, l](const char* label, const char* title, const std::vector<double>& base, double target) {
      std::vector<double> ratios;
      for (size_t i = 0; i < library.size() && i < base.size(); ++i) ratios.push_back(library[i] / base[i]);
      double ratio = Median(ratios);
      char verdict[16] = "-";
      if (target > 0) std::snprintf(verdict, sizeof verdict, "%s%.2f", ratio <= target ? "<=" : "MISS ", target);
      std::printf("%-3s%-64s %9.2f ms %9.2f ms %7.3f %8s\n", label, title, l * 1e3, Median(base) * 1e3, ratio,
                  verdict);
    };
    row(c.label, c.title, baseline, c.target);
    if (c.extraLabel != nullptr && !extra.empty()) row(c.extraLabel, c.extraTitle, extra, 0);
    if (index == 2)
      std::printf("   %-64s %9.3f us\n", "cost per pack directory entry: (pack - disk) / 10,000",
                  (l - Median(baseline)) / 10000 * 1e6);
    std::fflush(stdout);
  }

  // Peak memory: median growth of three fresh processes each.
  auto peak = [](const std::string& which, const std::string& plugin) {
    std::vector<double> growth;
    for (int i = 0; i < 3; ++i) {
      unsigned long before = 0, peakBefore = 0, peakAfter = 0;
      std::vector<std::string> lines = RunSelf("--peak " + which + " " + plugin);
      if (lines.empty() || std::sscanf(lines[0].c_str(), "%lu %lu %lu", &before, &peakBefore, &peakAfter) != 3)
        Fail("no peak figures");
      growth.push_back(double(peakAfter) - double(before));
    }
    return Median(growth);
  };
  const double MiB = 1024.0 * 1024.0;
  double fileBytes = 54 + double(PeakSide) * PeakSide * 3, decodedBytes = 40 + double(PeakSide) * PeakSide * 3;
  double limit = fileBytes + decodedBytes + MiB;
  std::printf("\n6  Peak working set growth during one picture load of a %.1f MiB file (decoded: %.1f MiB);\n"
              "   target: file + decoded picture + 1 MiB = %.1f MiB\n",
              fileBytes / MiB, decodedBytes / MiB, limit / MiB);
  for (const char* plugin : {"shipped", "lean"}) {
    double library = peak("library", plugin), baseline = peak("baseline", plugin);
    std::printf("   %-44s ImageLoad %6.1f MiB, directly %6.1f MiB, difference %5.2f MiB: %s\n",
                std::strcmp(plugin, "shipped") == 0 ? "shipped image plug-in, BMP:"
                                                    : "lean fake plug-in, no working copy:",
                library / MiB, baseline / MiB, (library - baseline) / MiB, library <= limit ? "met" : "MISS");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
    return RunChild(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "--peak") == 0) return RunPeak(argv[2], argv[3], argv[4]);
  int rounds = argc == 2 ? std::atoi(argv[1]) : 7;
  if (rounds < 1) rounds = 7;
  return RunAll(rounds);
}
