// The plug-in scan: SpiInit and SpiExit through the real exports, and the
// lists they build, read directly where no export shows them.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/module_state.h"
#include "loader/scan.h"
#include "support/bench.h"
#include "support/host_screen.h"
#include "support/search_order.h"

namespace {

// Each scan test gets a temporary folder of its own, so that the scan's
// "spi" files can be counted without other test programs interfering.
class ScanTest : public DllTest {
 protected:
  // The temporary folder is made absolute because some tests change the current folder while TMP
  // is in use. The variable belongs to the process, so the DLL sees the new value as well. The
  // closing backslash lets tests append a name directly.
  void SetUp() override {
    DllTest::SetUp();
    char absolute[MAX_PATH];
    GetFullPathNameA(scratch.MakeFolder("tmp").c_str(), MAX_PATH, absolute, nullptr);
    tempFolder = std::string(absolute) + "\\";
    SetEnvironmentVariableA("TMP", tempFolder.c_str());
  }
  // The folder is checked while it still exists, before the base class cleans up. Passing nullptr
  // removes TMP from the environment, so it does not go on naming this test's folder.
  void TearDown() override {
    EXPECT_EQ(FilesIn(tempFolder), std::vector<std::string>()) << "the scan left temporary files";
    SetEnvironmentVariableA("TMP", nullptr);
    DllTest::TearDown();
  }
  static std::vector<std::string> FilesIn(const std::string& folder, const std::string& pattern = "*") {
    return FilesInSearchOrder(folder, pattern);
  }
  std::string tempFolder;
};

// One folder and the result its scan must give. Image plug-ins count 1 and archive plug-ins 2, and
// the sum is negated: one of each gives -3. 0 means that files matched but none was usable, 12
// that the scan failed or matched nothing.
struct FolderCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> plugins;  // fake name (or "text:" bytes), file name
  int32_t expected;
};

TEST_F(ScanTest, ResultTellsTheKindsFound) {
  const FolderCase cases[] = {
      {"two image plug-ins", {{"fake_image", "a.spi"}, {"fake_image", "b.spi"}}, -1},
      {"one of each", {{"fake_image", "a.spi"}, {"fake_archive_kind", "b.spi"}}, -3},
      {"only archive plug-ins", {{"fake_archive_kind", "a.spi"}}, -2},
      {"none loads as a library", {{"text:not a library", "a.spi"}}, 0},
      {"lower-case kind letter", {{"fake_lowercase_kind", "a.spi"}}, 0},
      {"writes no version", {{"fake_silent_version", "a.spi"}}, 0},
      {"lacks GetPluginInfo", {{"fake_no_plugin_info", "a.spi"}}, 0},
      {"no file matches *.spi", {{"fake_image", "a.dll"}}, 12},
      {"empty folder", {}, 12},
  };
  int n = 0;
  for (const FolderCase& c : cases) {
    // A folder for each case keeps one case's plug-ins out of the next scan.
    std::string folder = "case" + std::to_string(n++);
    scratch.MakeFolder(folder);
    for (const auto& [source, name] : c.plugins) {
      // rfind with position 0 tests for a prefix. The source "text:not a library" then becomes a
      // file of the 13 bytes after the colon.
      if (source.rfind("text:", 0) == 0)
        scratch.Write(folder + "\\" + name, source.substr(5));
      else
        scratch.CopyFake(source, folder, name);
    }
    EXPECT_EQ(dll.SpiInit(0, (scratch / folder).c_str(), 0, ""), c.expected) << c.what;
    EXPECT_NO_PLUGIN_LOADED() << c.what;
    // TearDown looks for leftovers as well, but checking here ties one to the case that made it.
    EXPECT_EQ(FilesIn(tempFolder), std::vector<std::string>()) << c.what;
  }
}

TEST_F(ScanTest, MissingFolderOrPlainFileGives12) {
  // The name matches *.spi, but the file is given as the folder itself, which must be refused.
  std::string file = scratch.Write("plain.spi", "x");
  EXPECT_EQ(dll.SpiInit(0, (scratch / "missing").c_str(), 0, ""), 12);
  // The / binds tighter than the +, so the path is joined first, with the end of the message
  // already attached to "missing". The line must quote the folder as the host gave it, not in its
  // absolute form.
  EXPECT_REASON("SpiInit(\"" + scratch / "missing\"): the plug-in folder");
  EXPECT_EQ(dll.SpiInit(0, file.c_str(), 0, ""), 12);
  EXPECT_REASON("does not exist or is no folder");
  EXPECT_EQ(dll.SpiInit(0, nullptr, 0, nullptr), 12);
  EXPECT_REASON("no plug-in folder given");
}

TEST_F(ScanTest, SpiExitTwiceGivesZeroBothTimes) {
  scratch.CopyFake("fake_image", "plugins", "a.spi");
  EXPECT_EQ(dll.SpiInit(0, (scratch / "plugins").c_str(), 0, ""), -1);
  EXPECT_EQ(dll.SpiExit(0, 0, 0, 0), 0);
  // The first call has already released the lists, so this one has nothing left to free and must
  // still succeed.
  EXPECT_EQ(dll.SpiExit(0, 0, 0, 0), 0);
  EXPECT_EQ(dll.SpiExit(0, 0, 0, 0), 0) << "before any scan too";
}

TEST_F(ScanTest, TooLongFolderGives12) {
  std::string folder(255, 'f');  // with its backslash 256 bytes: no room for "*.spi"
  EXPECT_EQ(dll.SpiInit(0, folder.c_str(), 0, ""), 12);
  EXPECT_REASON("full path is longer than");
  // 400 bytes exceed MAX_PATH before the current folder is even put in front.
  EXPECT_EQ(dll.SpiInit(0, std::string(400, 'f').c_str(), 0, ""), 12);
  EXPECT_REASON("full path is longer than");
}

TEST_F(ScanTest, TemporaryFolderThatCannotHoldFilesGives12) {
  scratch.CopyFake("fake_image", "plugins", "a.spi");
  // The plug-in folder is good here, so the failure can come only from the temporary folder.
  SetEnvironmentVariableA("TMP", (tempFolder + "missing\\").c_str());
  EXPECT_EQ(dll.SpiInit(0, (scratch / "plugins").c_str(), 0, ""), 12);
  EXPECT_REASON("no temporary file can be made");
  SetEnvironmentVariableA("TMP", tempFolder.c_str());
  EXPECT_EQ(dll.SpiInit(0, (scratch / "plugins").c_str(), 0, ""), -1) << "and works again afterwards";
}

// A relative plug-in folder names a folder below the current one; the
// system's DLL search would look beside the program first.
TEST_F(ScanTest, RelativeFolderLoadsFromTheCurrentFolderOnly) {
  // The process id keeps two running copies of this program from sharing the folder beside it.
  std::string unique = "planted-" + std::to_string(GetCurrentProcessId());
  std::string besideProgram = ProgramFolder() + unique;
  CreateDirectoryA(besideProgram.c_str(), nullptr);
  // The two copies are of different kinds so that the result tells which one was loaded: -2 for
  // this one, -1 for the one in the current folder.
  CopyFileA(FakePluginPath("fake_archive_kind").c_str(), (besideProgram + "\\a.spi").c_str(), FALSE);
  scratch.MakeFolder("work");
  scratch.CopyFake("fake_image", "work\\" + unique, "a.spi");

  char previous[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, previous);
  SetCurrentDirectoryA((scratch / "work").c_str());
  int32_t result = dll.SpiInit(0, unique.c_str(), 0, "");
  // The current folder is put back and the planted copy removed before the result is checked. The
  // file has to go first, since RemoveDirectory takes only an empty folder.
  SetCurrentDirectoryA(previous);
  DeleteFileA((besideProgram + "\\a.spi").c_str());
  RemoveDirectoryA(besideProgram.c_str());
  EXPECT_EQ(result, -1) << "the image plug-in in the current folder, not the archive one beside the program";
}

// A relative folder is made absolute when SpiInit examines it: after the
// host changes its current folder, a library of the same name in the new
// current folder is never loaded.
TEST_F(ScanTest, RelativeFolderStaysWhereSpiInitFoundIt) {
  std::string unique = "moved-" + std::to_string(GetCurrentProcessId());
  scratch.MakeFolder("first");
  scratch.MakeFolder("second");
  scratch.CopyFake("fake_image", "first\\" + unique, "a.spi");
  scratch.MakeFolder("second\\" + unique);
  // Were the folder looked up again from the new current folder, this file would fail to load and
  // GetSpiInfo would give 12 instead of a text.
  scratch.Write("second\\" + unique + "\\a.spi", "not a library");
  char previous[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, previous);
  SetCurrentDirectoryA((scratch / "first").c_str());
  int32_t scanned = dll.SpiInit(0, unique.c_str(), 0, "");
  // The current folder is now "first", so the scratch path is joined to the previous folder; taken
  // as it stands, a relative one would be looked up below "first".
  SetCurrentDirectoryA((std::string(previous) + "\\" + scratch / "second").c_str());
  int32_t chosen = dll.SetSpiName(0, "a.spi", 1, 0);
  TestVariable text(1, 80);
  // Mode 1 leaves the pattern buffer alone, so none is passed.
  int32_t described = dll.GetSpiInfo(text.record(), 1, 0, nullptr);
  SetCurrentDirectoryA(previous);
  EXPECT_EQ(scanned, -1);
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(described, 0) << "the description comes from the plug-in that the scan examined";
  EXPECT_NE(text.Element(0), "");
}

// Code page 932: 表 is 95 5C, a second byte that is a backslash, and ソ is
// 83 5C. A folder ending in either, with or without its own backslash.
TEST_F(ScanTest, FolderEndingInATwoByteCharacterScansUnderCodePage932) {
  // Under another code page the same bytes are other characters, and 5C would be a real separator.
  if (GetACP() != 932) GTEST_SKIP() << "needs code page 932 (LC_ALL=ja_JP.UTF-8); this is " << GetACP();
  for (const std::string name : {"\x95\x5C", "\x83\x5C\x81\x5B\x83\x58\x95\x5C"}) {
    scratch.CopyFake("fake_image", name, "a.spi");
    // Code that looked only at the last byte would take the 5C of the character for a separator
    // and add none, running the folder and file names together.
    for (const std::string& given : {scratch / name, scratch / name + "\\", scratch / name + "/"}) {
      EXPECT_EQ(dll.SpiInit(0, given.c_str(), 0, ""), -1) << given;
      EXPECT_EQ(dll.SetSpiName(0, "a.spi", 1, 0), 0) << given;
      TestVariable text(1, 80);
      EXPECT_EQ(dll.GetSpiInfo(text.record(), 1, 0, nullptr), 0) << given;
    }
  }
}

// The lists themselves, read from the module state of a directly linked copy.
class ScanListTest : public ScanTest {
 protected:
  // The :: functions work on the linked copy's own state, which the loaded DLL does not share, so
  // its lists need a release of their own.
  void TearDown() override {
    ::SpiExit(0, 0, 0, 0);
    ScanTest::TearDown();
  }
  static std::vector<std::string> Names(const NameSlot* list, uint32_t count) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) names.push_back(list[i].name);
    return names;
  }
};

TEST_F(ScanListTest, ListsHoldNamesInDirectorySearchOrder) {
  // The names are neither sorted nor in one case, so sorting them, or keeping the order of
  // creation, can differ from the order in which the file system returns them.
  const char* images[] = {"zeta.spi", "alpha.spi", "Mid.SPI", "b.spi"};
  for (const char* name : images) scratch.CopyFake("fake_image", "plugins", name);
  scratch.CopyFake("fake_archive_kind", "plugins", "arc.spi");
  scratch.CopyFake("fake_lowercase_kind", "plugins", "low.spi");

  std::vector<std::string> searchOrder;
  // The expected order is read from the file system, not written down. The archive plug-in belongs
  // to the other list and the lower-case one to neither.
  for (const std::string& name : FilesIn(scratch / "plugins\\", "*.spi"))
    if (name != "arc.spi" && name != "low.spi") searchOrder.push_back(name);

  EXPECT_EQ(::SpiInit(0, (scratch / "plugins").c_str(), 0, "pack.dat,0"), -3);
  EXPECT_EQ(Names(moduleState.imagePlugins.get(), moduleState.imagePluginCount), searchOrder);
  EXPECT_EQ(Names(moduleState.archivePlugins.get(), moduleState.archivePluginCount),
            std::vector<std::string>{"arc.spi"});
  EXPECT_EQ(moduleState.initialized, 1);
  // The fourth argument is kept as the text it was given.
  EXPECT_STREQ(moduleState.packLocator.get(), "pack.dat,0");

  EXPECT_EQ(::SpiExit(0, 0, 0, 0), 0);
  EXPECT_EQ(moduleState.imagePluginCount, 0u);
  EXPECT_EQ(moduleState.archivePluginCount, 0u);
  EXPECT_EQ(moduleState.imagePlugins, nullptr);
  EXPECT_EQ(moduleState.packLocator, nullptr);
  EXPECT_EQ(moduleState.initialized, 0);
}

// The folder as SpiInit stores it: made absolute against the current folder.
std::string FullPath(const std::string& path) {
  char absolute[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, absolute, nullptr);
  return std::string(absolute, length);
}

TEST_F(ScanListTest, FolderIsStoredAbsoluteWithExactlyOneSeparator) {
  scratch.CopyFake("fake_image", "plugins", "a.spi");
  std::string expected = FullPath(scratch / "plugins") + "\\";
  // The third form ends in a forward slash, which has to come out as a backslash and not as a
  // second separator.
  for (const std::string& given : {scratch / "plugins", scratch / "plugins\\", scratch / "plugins/"}) {
    EXPECT_EQ(::SpiInit(0, given.c_str(), 0, ""), -1) << given;
    EXPECT_EQ(std::string(moduleState.pluginFolder), expected) << given;
  }
}

TEST_F(ScanListTest, FailedScanLeavesListsEmptyAndKeepsTheNewLocator) {
  scratch.CopyFake("fake_image", "plugins", "a.spi");
  EXPECT_EQ(::SpiInit(0, (scratch / "plugins").c_str(), 0, "old.dat,0"), -1);
  // This call drops the first scan's lists and stores the new locator and folder before it finds
  // the folder missing. The state is then a mixture: new texts, empty lists.
  EXPECT_EQ(::SpiInit(0, (scratch / "missing").c_str(), 0, "new.dat,16"), 12);
  EXPECT_EQ(moduleState.imagePluginCount, 0u);
  EXPECT_EQ(moduleState.initialized, 0);
  EXPECT_STREQ(moduleState.packLocator.get(), "new.dat,16");
  EXPECT_EQ(std::string(moduleState.pluginFolder), FullPath(scratch / "missing") + "\\");
}

TEST_F(ScanListTest, MatchWhoseFullPathIsTooLongIsSkipped) {
  // Folder and name together: 250 + 14 bytes > 259; the short name fits.
  char absolute[MAX_PATH];
  GetFullPathNameA(scratch.path().c_str(), MAX_PATH, absolute, nullptr);
  std::string folder = absolute;
  // Pads the path to 249 bytes, so that the separator makes 250 and "a.spi" brings it to 255. The
  // count is unsigned, so the scratch path must not be longer than 249 bytes.
  folder += std::string(249 - folder.size(), 'd');
  CreateDirectoryA(folder.c_str(), nullptr);
  folder += "\\";
  ASSERT_EQ(folder.size(), 250u);
  ASSERT_TRUE(CopyFileA(FakePluginPath("fake_image").c_str(), (folder + "a.spi").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(FakePluginPath("fake_image").c_str(), (folder + "long-name.spi").c_str(), FALSE));
  EXPECT_EQ(::SpiInit(0, folder.c_str(), 0, ""), -1);
  EXPECT_EQ(Names(moduleState.imagePlugins.get(), moduleState.imagePluginCount), std::vector<std::string>{"a.spi"});
}

TEST(ReadNameListTest, FillsOnlyNamesReadBackWhole) {
  ScratchFolder scratch;
  // The length is given because a string built from the literal alone would end at the first NUL.
  // Two names of 8 bytes with their NULs and the 3 bytes of "thr" make 19.
  std::string path = scratch.Write("names.bin", std::string("one.spi\0two.spi\0thr", 19));
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Zeroed so that a slot which is not filled reads as an empty name.
  NameSlot list[3] = {};
  // The totals claim three names in 24 bytes; only 19 bytes are there.
  uint32_t filled = 0;
  // A short read is no failure: the call succeeds and the count tells how many names are usable.
  // "thr" has no NUL, so it is not counted.
  EXPECT_TRUE(ReadNameList(file, list, 24, 3, filled));
  EXPECT_EQ(filled, 2u);
  EXPECT_STREQ(list[0].name, "one.spi");
  EXPECT_STREQ(list[1].name, "two.spi");
  EXPECT_STREQ(list[2].name, "");
  CloseHandle(file);
}

}  // namespace
