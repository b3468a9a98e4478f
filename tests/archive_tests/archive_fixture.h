// What the archive tests share: a plug-in folder scanned by SpiInit, and
// archives of the fake archive format written into the scratch folder.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/bench.h"
#include "support/fake_archive_format.h"

using FakeArchiveMember = fake_archive::Member;
using PluginSet = std::vector<std::pair<std::string, std::string>>;  // fake, file name in the folder

class ArchiveTest : public DllTest {
 protected:
  static PluginSet DefaultPlugins() { return {{"fake_image", "img.spi"}, {"fake_archive", "arc.spi"}}; }

  void SetUp() override {
    DllTest::SetUp();
    UsePlugins(DefaultPlugins());
  }

  // Copies the fakes into a folder of their own and scans it with SpiInit.
  void UsePlugins(const PluginSet& plugins, const std::string& locator = "") {
    std::string folder = "plugins" + std::to_string(folders++);
    for (const auto& [fakeName, asName] : plugins) scratch.CopyFake(fakeName, folder, asName);
    int32_t kinds = dll.SpiInit(0, (scratch / folder).c_str(), 0, locator.c_str());
    ASSERT_LT(kinds, 0) << "SpiInit finds no plug-in in " << folder;
    log.Clear();
  }

  std::string WriteArchive(const std::string& name, const std::vector<FakeArchiveMember>& members,
                           const std::string& settings = "accept=*") {
    return scratch.Write(name, fake_archive::Write(settings, members));
  }

  // The fake image plug-in's 4 x 3 picture, as a member's content.
  static std::string Picture(const std::string& settings = "") {
    return FakeFile("accept=* width=4 height=3" + (settings.empty() ? "" : " " + settings));
  }

  static std::string Word(const std::string& line, const std::string& key) { return FakeLog::Word(line, key); }

  // The entry points that the fake called `plugin` logged, in order.
  std::vector<std::string> CallsOf(const std::string& plugin) const {
    std::vector<std::string> calls;
    for (const std::string& line : log.Lines()) {
      std::istringstream words(line);
      std::string who, entry;
      words >> who >> entry;
      if (who == plugin) calls.push_back(entry);
    }
    return calls;
  }

 private:
  int folders = 0;
};
