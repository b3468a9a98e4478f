/*
 * Builds what each DLL test runs in: a loaded Tavrospi.dll, a scratch folder, and two log files
 * through which the fake plug-ins and the DLL report back. Environment variables carry the logs'
 * absolute paths for as long as the log objects live. They are set before SetUp loads the DLL,
 * since the fixture's members are constructed first. TearDown looks for leftover plug-ins and then
 * unloads the DLL; after that the logs unset their variables and the scratch folder goes last.
 */
#include "support/bench.h"

#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/ansi_names.h"
#include "fake_plugins/fake_format.h"

// Cuts after the last backslash: "C:\t\bench.exe" gives "C:\t\". With no backslash, npos + 1 wraps
// to 0 and the result is empty.
std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder = path;
  return folder.substr(0, folder.rfind('\\') + 1);
}

std::string FakePluginPath(const std::string& fakeName) { return ProgramFolder() + "fakes\\" + fakeName + ".spi"; }


void TavrospiDll::Load() {
  module = LoadLibraryA((ProgramFolder() + "Tavrospi.dll").c_str());
  // ASSERT_NE leaves only Load, so FindExports never gets a null module. TearDown still runs after
  // such a failure, which is why Unload accepts null.
  ASSERT_NE(module, nullptr) << "Tavrospi.dll does not load";
  EXPECT_EQ(FindExports(module, *this), "") << "missing exports";
}

void TavrospiDll::Unload() {
  if (module != nullptr) FreeLibrary(module);
  module = nullptr;
}

// `folder` must end in a backslash, because names are appended to it directly. Contents go first,
// since RemoveDirectoryA takes only an empty folder. A folder that does not exist is no error.
static void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA match;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &match);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = match.cFileName;
      // `continue` still runs FindNextFileA in the loop condition. Without this skip the recursion
      // would enter the same folder again or climb into its parent.
      if (name == "." || name == "..") continue;
      std::string path = folder + name;
      if (match.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path + "\\");
      } else {
        // DeleteFileA refuses read-only files, so the attribute is dropped first.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &match));
    // An open search handle would keep the folder in use and block its removal below.
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

ScratchFolder::ScratchFolder() {
  static std::atomic<unsigned> counter{0};
  // The working folder belongs to the whole process; path_ is relative and holds good only while
  // it stays here.
  SetCurrentDirectoryA(ProgramFolder().c_str());
  CreateDirectoryA("scratch", nullptr);
  char name[64];
  // The process id keeps test programs running side by side apart, the counter the folders within
  // one: process 1234 starts with "scratch\1234-0\".
  std::snprintf(name, sizeof name, "scratch\\%lu-%u\\", GetCurrentProcessId(), counter++);
  path_ = name;
  // Process ids are reused, so a run that was cut short may have left a folder of this name.
  RemoveTree(path_);
  CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

std::string ScratchFolder::Write(const std::string& name, const std::string& bytes) const {
  std::string path = path_ + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
  return path;
}

bool SetFileSize(const std::string& path, uint64_t size) {
  // The file must exist already, and with share mode 0 the call fails while another handle to it
  // is open.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  bool done = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  return done;
}

std::string ScratchFolder::MakeFolder(const std::string& name) const {
  std::string path = path_ + name;
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

// An empty `subfolder` copies straight into the scratch folder, whose path already ends in a
// backslash. An existing subfolder or target file is reused or overwritten.
std::string ScratchFolder::CopyFake(const std::string& fakeName, const std::string& subfolder,
                                    const std::string& asName) const {
  std::string folder = path_ + subfolder;
  if (!subfolder.empty()) {
    CreateDirectoryA(folder.c_str(), nullptr);
    // By character: under code page 932 a folder may end in 表 (95 5C).
    if (!EndsInSeparator(AnsiCodePageOfSystem(), folder.data(), folder.size())) folder += '\\';
  }
  std::string path = folder + asName;
  EXPECT_TRUE(CopyFileA(FakePluginPath(fakeName).c_str(), path.c_str(), FALSE)) << "cannot copy " << fakeName;
  return path;
}

// A missing file reads as an empty string, so FakeLog::Lines gives no lines before the first call
// is logged.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> LoadedPlugins() {
  HMODULE modules[1024];
  DWORD needed = 0;
  std::vector<std::string> plugins;
  if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed)) return plugins;
  // `needed` counts the bytes for all modules, even when they exceed the array, hence the second
  // bound.
  for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 1024; ++i) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(modules[i], path, sizeof path);
    std::string name = path;
    if (name.size() >= 4 && _stricmp(name.c_str() + name.size() - 4, ".spi") == 0) plugins.push_back(name);
  }
  return plugins;
}

FakeLog::FakeLog(const ScratchFolder& folder) {
  char absolute[MAX_PATH];
  GetFullPathNameA((folder / "fake.log").c_str(), sizeof absolute, absolute, nullptr);
  path_ = absolute;
  SetEnvironmentVariableA(fake::LogVariable, path_.c_str());
}

FakeLog::~FakeLog() { SetEnvironmentVariableA(fake::LogVariable, nullptr); }

std::vector<std::string> FakeLog::Lines() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadWholeFile(path_));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares the whole second word and returns full lines in log order, ready for Word.
std::vector<std::string> FakeLog::Calls(const std::string& entry) const {
  std::vector<std::string> calls;
  for (const std::string& line : Lines()) {
    std::istringstream words(line);
    std::string plugin, name;
    words >> plugin >> name;
    if (name == entry) calls.push_back(line);
  }
  return calls;
}

void FakeLog::Clear() const { DeleteFileA(path_.c_str()); }

std::string FakeLog::Word(const std::string& line, const std::string& key) {
  size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return "";
  // Skips the blank, the key and the "=". In "p Get len=12 n=0" the key "len" is found at 5, so
  // the value starts at 10 and ends before the blank at 12. For the last word, find gives npos and
  // substr runs to the end.
  size_t start = at + key.size() + 2;
  return line.substr(start, line.find(' ', start) - start);
}

std::string FakeFile(const std::string& settings, const std::string& body) {
  return std::string(fake::Magic) + settings + " \n" + body;
}

ReasonLog::ReasonLog(const ScratchFolder& folder) {
  char absolute[MAX_PATH];
  GetFullPathNameA((folder / "reasons.log").c_str(), sizeof absolute, absolute, nullptr);
  path_ = absolute;
  SetEnvironmentVariableA("TAVROSPI_TRACE", path_.c_str());
}

ReasonLog::~ReasonLog() { SetEnvironmentVariableA("TAVROSPI_TRACE", nullptr); }

std::vector<std::string> ReasonLog::Take() const {
  std::vector<std::string> lines;
  if (!FileExists(path_)) return lines;
  std::string text = ReadWholeFile(path_);
  // Deleting the file makes the next Take see only later lines.
  DeleteFileA(path_.c_str());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// None or several lines come back in brackets, which ReasonHolds rejects for lacking the
// "Tavrospi: " start, so the failure message shows them. Reading uses the lines up.
std::string DllTest::Reason() const {
  std::vector<std::string> lines = reasons.Take();
  if (lines.size() != 1) {
    std::string all;
    for (const std::string& line : lines) all += "\n  " + line;
    return lines.empty() ? "(no reason line)" : "(" + std::to_string(lines.size()) + " lines:" + all + ")";
  }
  return lines[0];
}

::testing::AssertionResult ReasonHolds(const char*, const char*, const std::string& line, const std::string& cause) {
  if (line.rfind("Tavrospi: ", 0) == 0 && line.find(cause) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the reason line " << line << "\n  does not say: " << cause;
}

void DllTest::SetUp() {
  dll.Load();
  // Drops anything logged while loading, so that Reason counts only the test's own calls.
  reasons.Take();
}

void DllTest::TearDown() {
  EXPECT_NO_PLUGIN_LOADED();
  dll.Unload();
}
