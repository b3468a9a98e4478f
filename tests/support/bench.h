// The host test bench: the real Tavrospi.dll loaded the way the host loads
// it, its exports looked up by their decorated names, a scratch folder per
// test, the fake plug-ins' call log, and checks that no plug-in stays loaded.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/export_table.h"

// The folder of the running test program, with a trailing backslash; the
// DLL and bin\fakes\*.spi lie there.
std::string ProgramFolder();
std::string FakePluginPath(const std::string& fakeName);  // bin\fakes\<fakeName>.spi

// The DLL's nine exports, looked up by their decorated names.
struct TavrospiDll : ExportTable {
  HMODULE module = nullptr;

  // LoadLibraryA on bin\Tavrospi.dll; fails the test when an export is missing.
  void Load();
  void Unload();
};

// A folder of the test's own under bin\scratch, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Relative to the program folder (the tests' working folder), with a
  // trailing backslash, e.g. "scratch\3f2a\".
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

  std::string Write(const std::string& name, const std::string& bytes) const;  // returns the path
  std::string MakeFolder(const std::string& name) const;                       // returns the path
  // Copies bin\fakes\<fakeName>.spi into the folder `subfolder` as `asName`.
  std::string CopyFake(const std::string& fakeName, const std::string& subfolder, const std::string& asName) const;

 private:
  std::string path_;
};

std::string ReadWholeFile(const std::string& path);
// Sets the file's size to `size` bytes, growing it by a hole (a sparse
// file on the disks tests run on, so a file of gigabytes costs nothing).
bool SetFileSize(const std::string& path, uint64_t size);
bool FileExists(const std::string& path);

// Paths of every module loaded in this process whose name ends in ".spi".
std::vector<std::string> LoadedPlugins();

// Lines that the fake plug-ins logged; the log file lives in a scratch folder.
class FakeLog {
 public:
  explicit FakeLog(const ScratchFolder& folder);
  ~FakeLog();
  std::vector<std::string> Lines() const;
  // Lines whose second word (the entry point) is `entry`.
  std::vector<std::string> Calls(const std::string& entry) const;
  void Clear() const;
  // The value of the word `key=value` in a log line; empty when it has none.
  static std::string Word(const std::string& line, const std::string& key);

 private:
  std::string path_;
};

// The lines that the DLL says about its failures, read from the trace file
// that TAVROSPI_TRACE names (a file of the scratch folder while it lives).
class ReasonLog {
 public:
  explicit ReasonLog(const ScratchFolder& folder);
  ~ReasonLog();
  // The lines written since the last Take, without their line ends; the
  // file is emptied.
  std::vector<std::string> Take() const;

 private:
  std::string path_;
};

// The first line of a file that the fake plug-ins read, plus a body.
std::string FakeFile(const std::string& settings, const std::string& body = "");

// Each test gets a freshly loaded DLL (module and pack state all zero), a
// scratch folder and a fake log; after each test no plug-in may be loaded.
class DllTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The one line that the last failing calls left (and forgets it); a
  // test of a failure checks the reason, not just the number.
  std::string Reason() const;

  TavrospiDll dll;
  ScratchFolder scratch;
  FakeLog log{scratch};
  ReasonLog reasons{scratch};
};

// The failing call just made said exactly one line, and it holds `cause`.
#define EXPECT_REASON(cause) EXPECT_PRED_FORMAT2(::ReasonHolds, Reason(), cause)
::testing::AssertionResult ReasonHolds(const char*, const char*, const std::string& line, const std::string& cause);

#define EXPECT_NO_PLUGIN_LOADED() EXPECT_EQ(LoadedPlugins(), std::vector<std::string>())
