// Planted libraries: a library with a plug-in's file name in the current
// folder and beside the host program (and, for a relative plug-in folder,
// in a folder of that name beside the program, where the system's search
// would look first) is never loaded, by any export: only the file in the
// plug-in folder is, and when that file is gone the call fails instead.
// Every planted library logs "planted <path>" as it is loaded.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reliability_fixture.h"
#include "support/fake_archive_format.h"

namespace {

class PlantedTest : public PrivateTempTest {
 protected:
  void SetUp() override {
    PrivateTempTest::SetUp();
    tag = "planted-" + std::to_string(GetCurrentProcessId());
    imageName = tag + "-img.spi";
    archiveName = tag + "-arc.spi";
    char absolute[MAX_PATH];
    GetFullPathNameA(scratch.MakeFolder("work").c_str(), MAX_PATH, absolute, nullptr);
    work = std::string(absolute) + "\\";
    // The real plug-ins, in an absolute and in a relative plug-in folder.
    for (const std::string& folder : {scratch / "plugins", scratch / ("work\\" + tag)}) {
      CreateDirectoryA(folder.c_str(), nullptr);
      Copy("hostile_image", folder + "\\" + imageName);
      Copy("hostile_archive", folder + "\\" + archiveName);
    }
    // The planted ones: in the current folder, beside the program, and in
    // a folder beside the program named like the relative plug-in folder.
    CreateDirectoryA((ProgramFolder() + tag).c_str(), nullptr);
    for (const std::string& folder : {work, ProgramFolder(), ProgramFolder() + tag + "\\"})
      for (const std::string& name : {imageName, archiveName}) Plant(folder + name);

    picture = scratch.Write("work\\pic.fak", FakeFile("accept=" + imageName + " width=3 height=2"));
    archive = scratch.Write("work\\pics.far",
                            fake_archive::Write("accept=" + archiveName,
                                                {{"", "sun.fak", FakeFile("accept=" + imageName)}}));
    GetFullPathNameA(picture.c_str(), MAX_PATH, absolute, nullptr);
    picture = absolute;
    GetFullPathNameA(archive.c_str(), MAX_PATH, absolute, nullptr);
    archive = absolute;
    GetCurrentDirectoryA(MAX_PATH, absolute);
    previousFolder = absolute;
    SetCurrentDirectoryA(work.c_str());
  }
  void TearDown() override {
    SetCurrentDirectoryA(previousFolder.c_str());
    for (const std::string& path : planted) DeleteFileA(path.c_str());
    RemoveDirectoryA((ProgramFolder() + tag).c_str());
    EXPECT_EQ(PlantedLoads(), std::vector<std::string>());
    PrivateTempTest::TearDown();
  }

  static void Copy(const std::string& fake, const std::string& path) {
    ASSERT_TRUE(CopyFileA(FakePluginPath(fake).c_str(), path.c_str(), FALSE)) << path;
  }
  void Plant(const std::string& path) {
    Copy("hostile_planted", path);
    planted.push_back(path);
  }
  std::vector<std::string> PlantedLoads() const {
    std::vector<std::string> loads;
    for (const std::string& line : log.Lines())
      if (line.find(" planted ") != std::string::npos) loads.push_back(line);
    return loads;
  }

  // Every export that loads a plug-in, with a plug-in chosen while its file
  // was there: the results of the plug-ins in the plug-in folder (present)
  // or of none at all (gone).
  void ExpectEveryLoadFromThePluginFolder(bool present, const std::string& what) {
    TestScreen screen(6, 4);
    PaletteTable table = MarkedPaletteTable();
    TestVariable names(2, 16), text(1, 16);
    int32_t count = -77;
    EXPECT_EQ(dll.ImageLoad(screen.record(), picture.c_str(), 0, &table), present ? 0 : 12) << what;
    EXPECT_EQ(dll.GetSpiInfo(text.record(), 1, 0, nullptr), present ? 0 : 12) << what;
    ASSERT_EQ(dll.SetSpiName(0, "", 0, 0), 0);
    EXPECT_EQ(dll.ImageLoad(screen.record(), picture.c_str(), 0, &table), present ? 0 : -1) << what;
    EXPECT_EQ(dll.SetSpiName(0, imageName.c_str(), 0, 0), present ? 0 : 12) << what;
    EXPECT_EQ(dll.GetArcFiles(&count, archive.c_str(), 0, 0), present ? -7 : 0) << what;
    EXPECT_EQ(dll.GetArcStr(names.record(), archive.c_str(), 0, 0), present ? 0 : -1) << what;
    EXPECT_EQ(dll.SetArcName(0, archive.c_str(), 0, 0), 0) << what;
    EXPECT_EQ(dll.ArcImageLoad(screen.record(), "sun.fak", 0, &table), present ? 0 : -1) << what;
    EXPECT_NO_PLUGIN_LOADED() << what;
    EXPECT_EQ(PlantedLoads(), std::vector<std::string>()) << what;
  }
  void RemoveRealPlugins(const std::string& folder) {
    ASSERT_TRUE(DeleteFileA((folder + "\\" + imageName).c_str()));
    ASSERT_TRUE(DeleteFileA((folder + "\\" + archiveName).c_str()));
  }

  std::string tag, imageName, archiveName, work, picture, archive, previousFolder;
  std::vector<std::string> planted;
};

TEST_F(PlantedTest, AnAbsolutePluginFolderIsTheOnlyPlaceLoadedFrom) {
  char absolute[MAX_PATH];
  GetFullPathNameA((previousFolder + "\\" + scratch.path() + "plugins").c_str(), MAX_PATH, absolute, nullptr);
  std::string folder = absolute;
  ASSERT_EQ(dll.SpiInit(0, folder.c_str(), 0, ""), -3);
  ASSERT_EQ(dll.SetSpiName(0, imageName.c_str(), 0, 0), 0);
  ExpectEveryLoadFromThePluginFolder(true, "present");
  ASSERT_EQ(dll.SetSpiName(0, imageName.c_str(), 0, 0), 0);
  RemoveRealPlugins(folder);
  ExpectEveryLoadFromThePluginFolder(false, "gone after the scan");
}

TEST_F(PlantedTest, ARelativePluginFolderIsTakenFromTheCurrentFolderNotBesideTheProgram) {
  ASSERT_EQ(dll.SpiInit(0, tag.c_str(), 0, ""), -3);
  ASSERT_EQ(dll.SetSpiName(0, imageName.c_str(), 0, 0), 0);
  ExpectEveryLoadFromThePluginFolder(true, "present");
  ASSERT_EQ(dll.SetSpiName(0, imageName.c_str(), 0, 0), 0);
  RemoveRealPlugins(work + tag);
  ExpectEveryLoadFromThePluginFolder(false, "gone after the scan");
}

TEST_F(PlantedTest, BeforeAnyScanAChoiceIsNotLookedForBesideTheProgram) {
  // No plug-in folder yet: the name is taken in the current folder, where
  // there is none of that name once the planted copy is gone.
  ASSERT_TRUE(DeleteFileA((work + imageName).c_str()));
  TestVariable text(1, 16);
  EXPECT_EQ(dll.SetSpiName(0, imageName.c_str(), 0, 0), 12);
  EXPECT_EQ(dll.GetSpiInfo(text.record(), 1, 0, nullptr), 12);
  // A relative path, which the system's search would look for beside the
  // program first, names no file of a plug-in folder.
  EXPECT_EQ(dll.SetSpiName(0, (tag + "\\" + imageName).c_str(), 0, 0), 12);
  EXPECT_EQ(dll.GetSpiInfo(text.record(), 1, 0, nullptr), 12);
}

}  // namespace
