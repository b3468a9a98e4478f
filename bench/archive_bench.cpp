// The archive benchmark: axtavarc.spi's GetArchiveInfo, GetFileInfo and
// GetFile against bare libarchive calls on the same bytes, in the same
// process and the same rounds, alternating which goes first. The bare calls
// are what any reader of these archives does: open the bytes, walk the
// headers (names fetched in UTF-16), and read the member's data into a
// block of its size. The ratio is the median of the rounds' own ratios.
// The plug-in is loaded once, outside the timing: this measures the
// wrapper, not the load.
//
//   tavrospi_archive_bench.exe WORKFOLDER [rounds]
// WORKFOLDER holds what scripts/archive-bench.sh makes with real tools:
// many.zip (10,000 members), solid.7z (one solid LZMA2 block) and big.zip
// (one 64 MB member).
#include <windows.h>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "susie_plugin.h"

namespace {

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "archive bench: %s\n", why.c_str());
  std::exit(1);
}

double Now() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return double(counter.QuadPart) / double(frequency.QuadPart);
}

std::string ReadWhole(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) Fail("cannot read " + path);
  std::string bytes;
  char buffer[1 << 16];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

struct Plugin {
  HMODULE module = nullptr;
  GetArchiveInfoProc getArchiveInfo = nullptr;
  GetFileInfoProc getFileInfo = nullptr;
  GetFileProc getFile = nullptr;
};

template <class Proc>
Proc Entry(HMODULE module, const char* name) {
  auto proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (proc == nullptr) Fail(std::string("no ") + name);
  return proc;
}

// Bare libarchive over bytes in memory, with the formats, filters and
// options that the plug-in sets.
archive* OpenBare(const std::string& bytes) {
  archive* a = archive_read_new();
  for (auto add : {archive_read_support_format_zip, archive_read_support_format_7zip, archive_read_support_format_rar,
                   archive_read_support_format_rar5, archive_read_support_format_lha, archive_read_support_format_cab,
                   archive_read_support_format_tar, archive_read_support_format_iso9660,
                   archive_read_support_filter_gzip, archive_read_support_filter_bzip2, archive_read_support_filter_xz,
                   archive_read_support_filter_lzma, archive_read_support_filter_compress}) {
    add(a);
  }
  archive_read_set_options(a, "hdrcharset=ISO-8859-1");
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) Fail("bare open");
  return a;
}

// Every name, in the ANSI code page as a host needs it: the least that a
// listing for a host does.
size_t BareList(const std::string& bytes) {
  archive* a = OpenBare(bytes);
  archive_entry* entry;
  size_t count = 0;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    const wchar_t* name = archive_entry_pathname_w(entry);
    char ansi[400];
    if (name != nullptr && archive_entry_filetype(entry) == AE_IFREG &&
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, ansi, sizeof ansi, nullptr, nullptr) > 0) {
      ++count;
    }
  }
  archive_read_free(a);
  return count;
}

// The member named `name` (as libarchive names it), read whole.
size_t BareExtract(const std::string& bytes, const std::wstring& name) {
  archive* a = OpenBare(bytes);
  archive_entry* entry;
  size_t size = 0;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    const wchar_t* stored = archive_entry_pathname_w(entry);
    if (stored == nullptr || name != stored) continue;
    size = static_cast<size_t>(archive_entry_size(entry));
    char* block = static_cast<char*>(std::malloc(size ? size : 1));
    if (archive_read_data(a, block, size) != static_cast<la_ssize_t>(size)) Fail("bare read");
    std::free(block);
    break;
  }
  archive_read_free(a);
  return size;
}

size_t PluginList(const Plugin& plugin, const std::string& bytes) {
  HLOCAL records = nullptr;
  if (plugin.getArchiveInfo(bytes.data(), static_cast<int32_t>(bytes.size()), PluginInputInMemory, &records) != 0)
    Fail("GetArchiveInfo");
  const auto* record = static_cast<const PluginFileInfo*>(LocalLock(records));
  size_t count = 0;
  while (record[count].method[0] != 0) ++count;
  LocalUnlock(records);
  LocalFree(records);
  return count;
}

// As Tavrospi.dll draws a member: GetFileInfo on the whole archive, GetFile
// on the member's span.
size_t PluginExtract(const Plugin& plugin, const std::string& bytes, const char* name) {
  PluginFileInfo record{};
  if (plugin.getFileInfo(bytes.data(), static_cast<int32_t>(bytes.size()), name, PluginInputInMemory | PluginIgnoreCase,
                         &record) != 0)
    Fail("GetFileInfo");
  HLOCAL member = nullptr;
  if (plugin.getFile(bytes.data() + record.position, static_cast<int32_t>(record.packedSize),
                     reinterpret_cast<char*>(&member), PluginInputInMemory | PluginOutputToMemory, nullptr, 0) != 0)
    Fail("GetFile");
  LocalFree(member);
  return record.fileSize;
}

// GetFile from the archive file by the member's position.
size_t PluginExtractFromFile(const Plugin& plugin, const std::string& path, const std::string& bytes,
                             const char* name) {
  static PluginFileInfo record{};
  if (record.method[0] == 0 &&
      plugin.getFileInfo(bytes.data(), static_cast<int32_t>(bytes.size()), name, PluginInputInMemory, &record) != 0)
    Fail("GetFileInfo");
  HLOCAL member = nullptr;
  if (plugin.getFile(path.c_str(), static_cast<int32_t>(record.position), reinterpret_cast<char*>(&member),
                     PluginOutputToMemory, nullptr, 0) != 0)
    Fail("GetFile from the file");
  LocalFree(member);
  return record.fileSize;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Case {
  const char* what;
  std::function<size_t()> plugin, bare;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Fail("usage: tavrospi_archive_bench.exe WORKFOLDER [rounds]");
  std::string work = argv[1];
  if (work.back() != '\\' && work.back() != '/') work += '\\';
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string pluginPath = std::string(self).substr(0, std::string(self).rfind('\\') + 1) + "plugins\\axtavarc.spi";
  Plugin plugin;
  plugin.module = LoadLibraryExA(pluginPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (plugin.module == nullptr) Fail("cannot load " + pluginPath);
  plugin.getArchiveInfo = Entry<GetArchiveInfoProc>(plugin.module, "GetArchiveInfo");
  plugin.getFileInfo = Entry<GetFileInfoProc>(plugin.module, "GetFileInfo");
  plugin.getFile = Entry<GetFileProc>(plugin.module, "GetFile");

  const std::string many = ReadWhole(work + "many.zip"), solid = ReadWhole(work + "solid.7z"),
                    big = ReadWhole(work + "big.zip");
  const std::string bigPath = work + "big.zip";
  // The member that the archive holds last, where a walk goes furthest.
  std::string lastOfMany;
  {
    HLOCAL records = nullptr;
    if (plugin.getArchiveInfo(many.data(), static_cast<int32_t>(many.size()), PluginInputInMemory, &records) != 0)
      Fail("GetArchiveInfo");
    const auto* record = static_cast<const PluginFileInfo*>(LocalLock(records));
    for (size_t i = 0; record[i].method[0] != 0; ++i) lastOfMany = std::string(record[i].path) + record[i].fileName;
    LocalUnlock(records);
    LocalFree(records);
  }
  const std::wstring lastOfManyWide(lastOfMany.begin(), lastOfMany.end());  // an ASCII name
  const Case cases[] = {
      {"GetArchiveInfo, ZIP of 10,000 members", [&] { return PluginList(plugin, many); },
       [&] { return BareList(many); }},
      {"GetFileInfo of a name that no member has, ZIP of 10,000 members",
       [&] {
         PluginFileInfo record;
         plugin.getFileInfo(many.data(), static_cast<int32_t>(many.size()), "none", PluginInputInMemory, &record);
         return size_t{10000};
       },
       [&] { return BareList(many); }},
      {"GetFileInfo + GetFile, the last of 10,000 ZIP members",
       [&] { return PluginExtract(plugin, many, lastOfMany.c_str()); }, [&] { return BareExtract(many, lastOfManyWide); }},
      {"GetArchiveInfo, solid 7z", [&] { return PluginList(plugin, solid); }, [&] { return BareList(solid); }},
      {"GetFileInfo + GetFile, the last member of a solid 7z", [&] { return PluginExtract(plugin, solid, "f099.bin"); },
       [&] { return BareExtract(solid, L"f099.bin"); }},
      {"GetFileInfo + GetFile, a 64 MB ZIP member", [&] { return PluginExtract(plugin, big, "big.bin"); },
       [&] { return BareExtract(big, L"big.bin"); }},
      {"GetFile from the file, a 64 MB ZIP member", [&] { return PluginExtractFromFile(plugin, bigPath, big, "big.bin"); },
       [&] { return BareExtract(big, L"big.bin"); }},
  };
  std::printf("| case | plug-in | bare libarchive | ratio |\n|---|---|---|---|\n");
  for (const Case& c : cases) {
    if (c.plugin() != c.bare()) Fail(std::string(c.what) + ": the plug-in and libarchive disagree");  // warm-up
    std::vector<double> pluginTimes, bareTimes, ratios;
    for (int round = 0; round < rounds; ++round) {
      double times[2];
      for (int turn = 0; turn < 2; ++turn) {
        bool pluginNow = (turn == 0) == (round % 2 == 0);
        double start = Now();
        (pluginNow ? c.plugin : c.bare)();
        times[pluginNow ? 0 : 1] = Now() - start;
      }
      pluginTimes.push_back(times[0]);
      bareTimes.push_back(times[1]);
      ratios.push_back(times[0] / times[1]);
    }
    std::printf("| %s | %.1f ms | %.1f ms | %.2f |\n", c.what, 1000 * Median(pluginTimes), 1000 * Median(bareTimes),
                Median(ratios));
    std::fflush(stdout);
  }
  FreeLibrary(plugin.module);
  return 0;
}
