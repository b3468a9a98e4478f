// Choosing the image plug-in: SetSpiName through the real export (the
// choice read back with GetSpiInfo mode 0), and the probe and
// OpenImagePlugin directly, with the fakes' call log showing what
// IsSupported was offered.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/module_state.h"
#include "loader/selection.h"
#include "support/bench.h"
#include "support/host_screen.h"
#include "support/search_order.h"

namespace {

// Checks how an image plug-in gets chosen and how picture data is then offered to the chosen
// plug-in or to the listed ones. SetSpiNameTest drives the loaded DLL: its SetUp scans a folder,
// the tests set a choice, and Chosen reads it back. ProbeTest works on the linked copy instead,
// where Scan fills the lists in moduleState, Find and Open hand them to the loader, and the call
// log shows who was asked. There the choice is written straight into moduleState.chosenPlugin,
// which has to happen before Open.
class SetSpiNameTest : public DllTest {
 protected:
  void SetUp() override {
    DllTest::SetUp();
    scratch.CopyFake("fake_image", "plugins", "img.spi");
    scratch.CopyFake("fake_archive_kind", "plugins", "arc.spi");
    // A folder whose name matches *.spi, to show that a matching name is not enough.
    scratch.MakeFolder("plugins\\dir.spi");
    scratch.CopyFake("fake_image", "", "outside.spi");  // beside the plug-in folder, not in it
    // -3 confirms that both kinds were found, so a refusal of arc.spi later is due to its kind and
    // not to a failed load.
    ASSERT_EQ(dll.SpiInit(0, (scratch / "plugins").c_str(), 0, ""), -3);
  }
  // 80 units are 320 bytes, enough for the longest accepted name of 259 bytes without cutting it.
  std::string Chosen() {
    TestVariable text(1, 80);
    EXPECT_EQ(dll.GetSpiInfo(text.record(), 0, 0, nullptr), 0);
    return text.Element(0);
  }
};

// One call of SetSpiName made after img.spi was chosen. For a name that is not listed as an image
// plug-in, mode 1 clears the choice and gives -1, and mode 2 clears it and gives 12. Other modes
// accept it if the file exists: arc.spi gives -1, 12 and 0 in modes 1, 2 and 0. Names that are too
// long, hold a path or match no file are refused before the choice is touched.
struct ChoiceCase {
  std::string name;
  int32_t mode;
  int32_t expected;
  std::string chosenAfter;  // "earlier": the choice made before the call stays
  std::string reason;       // what the reason line says when the result is 12
};

TEST_F(SetSpiNameTest, FollowsTheTableForEveryModeAndKindOfName) {
  const std::string earlier = "earlier";
  const std::string noFile = "no such file in the plug-in folder";
  const std::string notListed = "did not list it as an image plug-in";
  const std::string pathName = "by its file name alone";
  const ChoiceCase cases[] = {
      {"missing.spi", 1, 12, earlier, noFile},
      {"missing.spi", 2, 12, earlier, noFile},
      {"missing.spi", 0, 12, earlier, noFile},
      {"dir.spi", 0, 12, earlier, noFile},
      {"IMG.SPI", 1, 0, "IMG.SPI", ""},
      {"IMG.SPI", 2, 0, "IMG.SPI", ""},
      {"img.spi", 7, 0, "img.spi", ""},
      {"arc.spi", 1, -1, "", ""},
      {"arc.spi", 2, 12, "", notListed},
      {"arc.spi", 0, 0, "arc.spi", ""},
      {"arc.spi", -3, 0, "arc.spi", ""},
      {"", 1, -1, "", ""},
      {"", 2, 12, "", notListed},
      {"", 0, 0, "", ""},
      {std::string(300, 'n'), 0, 12, earlier, "longer than 259 bytes"},
      {"*.spi", 0, 12, earlier, noFile},
      {"im?.spi", 0, 12, earlier, noFile},
      // Names that lead out of the plug-in folder, to a file that exists.
      {"..\\outside.spi", 0, 12, earlier, pathName},
      {"../outside.spi", 1, 12, earlier, pathName},
      {"..\\plugins\\img.spi", 2, 12, earlier, pathName},
      {"C:img.spi", 0, 12, earlier, pathName},
  };
  for (const ChoiceCase& c : cases) {
    // Every row starts from the same choice, so "earlier" has a known meaning whatever the last
    // row left.
    ASSERT_EQ(dll.SetSpiName(0, "img.spi", 0, 0), 0);
    EXPECT_EQ(dll.SetSpiName(0, c.name.c_str(), c.mode, 0), c.expected) << c.name << " mode " << c.mode;
    // -1 is a status and leaves no reason line, so only 12 is checked for one.
    if (c.expected == 12) {
      EXPECT_REASON(c.reason) << c.name;
    }
    EXPECT_EQ(Chosen(), c.chosenAfter == earlier ? "img.spi" : c.chosenAfter) << c.name << " mode " << c.mode;
  }
}

TEST_F(SetSpiNameTest, FolderAndNameTogetherOverTheLimitGive12) {
  // The folder has at least 240 bytes; a separator and the 20 bytes of the name make 261, over the
  // limit of 259. The scratch path must not be longer than 240 bytes, as the count is unsigned.
  std::string folder = scratch.path() + std::string(240 - scratch.path().size(), 'd');
  CreateDirectoryA(folder.c_str(), nullptr);
  ASSERT_EQ(dll.SpiInit(0, folder.c_str(), 0, ""), 12);  // no *.spi there, but the folder is stored
  // Clears the choice so that the empty answer at the end shows the failed call stored nothing.
  ASSERT_EQ(dll.SetSpiName(0, "", 0, 0), 0);
  EXPECT_EQ(dll.SetSpiName(0, "a-name-of-twenty.spi", 0, 0), 12);
  EXPECT_EQ(Chosen(), "");
}

TEST_F(SetSpiNameTest, ChoiceOutlivesANewScan) {
  ASSERT_EQ(dll.SetSpiName(0, "Img.Spi", 2, 0), 0);
  // The scan fails and SpiExit then empties the lists, but the choice is kept apart from both.
  EXPECT_EQ(dll.SpiInit(0, (scratch / "missing").c_str(), 0, ""), 12);
  EXPECT_EQ(dll.SpiExit(0, 0, 0, 0), 0);
  EXPECT_EQ(Chosen(), "Img.Spi");
}

// The probe and OpenImagePlugin over the module state of a linked copy.
class ProbeTest : public ::testing::Test {
 protected:
  // The choice is state of the whole process that SpiExit leaves alone, so it is cleared before
  // and after each test.
  void SetUp() override { moduleState.chosenPlugin[0] = '\0'; }
  void TearDown() override {
    ::SpiExit(0, 0, 0, 0);
    moduleState.chosenPlugin[0] = '\0';
    EXPECT_NO_PLUGIN_LOADED();
  }
  // Only files copied here can be listed. A file written after this call is on disk but unknown to
  // the lists, which some tests rely on.
  void Scan(const std::vector<std::pair<std::string, std::string>>& plugins) {
    for (const auto& [fake, name] : plugins) scratch.CopyFake(fake, "plugins", name);
    ::SpiInit(0, (scratch / "plugins").c_str(), 0, "");
  }
  // Gives the accepting plug-in's position in the list, or -1, and keeps nothing loaded.
  int32_t Find(const std::string& data) {
    return FindSupportingPlugin("pic.fak", data.data(), static_cast<uint32_t>(data.size()),
                                moduleState.imagePlugins.get(), moduleState.imagePluginCount);
  }
  // Unlike Find, this heeds the chosen plug-in and leaves the accepting one loaded in the owner.
  // The owner must let go before TearDown checks for loaded plug-ins; as a local of the test it
  // does.
  int32_t Open(ModuleOwner& plugin, const std::string& data) {
    return OpenImagePlugin(plugin, "pic.fak", data.data(), static_cast<uint32_t>(data.size()),
                           moduleState.imagePlugins.get(), moduleState.imagePluginCount);
  }
  static std::string Word(const std::string& line, const std::string& key) { return FakeLog::Word(line, key); }
  // Formatted with %p because it is compared as text with the address in the log.
  static std::string Address(const void* p) {
    char text[16];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
  }
  // The first eight bytes as 16 hex digits, with 00 beyond the end of the data, just as the
  // zero-filled sample has them: "abc" gives 6162630000000000.
  static std::string HeadHex(const std::string& data) {
    std::string hex;
    char pair[3];
    for (size_t i = 0; i < 8; ++i) {
      std::snprintf(pair, sizeof pair, "%02x", i < data.size() ? static_cast<unsigned char>(data[i]) : 0);
      hex += pair;
    }
    return hex;
  }

  ScratchFolder scratch;
  // Built from scratch, so it has to be declared after it.
  FakeLog log{scratch};
};

// One length of data, with or without a choice. The data itself is offered only when nothing is
// chosen and it has at least 2048 bytes; a chosen plug-in gets a separate sample even for 5000
// bytes.
struct SampleCase {
  const char* what;
  size_t length;
  bool choose;
  bool offersDataItself;
};

TEST_F(ProbeTest, OffersAZeroFilledSampleForShortDataAndTheDataItselfOtherwise) {
  Scan({{"fake_image", "a.spi"}});
  const SampleCase cases[] = {
      {"100 bytes", 100, false, false},       {"100 bytes, chosen", 100, true, false},
      {"0 bytes", 0, false, false},           {"2048 bytes", 2048, false, true},
      {"2048 bytes, chosen", 2048, true, false}, {"5000 bytes", 5000, false, true},
      {"5000 bytes, chosen", 5000, true, false},
  };
  for (const SampleCase& c : cases) {
    std::string data = c.length == 0 ? "" : FakeFile("accept=*");
    // Padding with 'x' makes the data end in a byte other than zero, so the zeros counted at the
    // end of the sample are only those added to it.
    data.resize(c.length, 'x');
    std::strcpy(moduleState.chosenPlugin, c.choose ? "a.spi" : "");
    log.Clear();
    ModuleOwner plugin;
    // Zero bytes hold no accept line: the plug-in declines, but was asked.
    EXPECT_EQ(Open(plugin, data), c.length == 0 ? -1 : 0) << c.what;
    plugin.reset();
    std::vector<std::string> calls = log.Calls("IsSupported");
    ASSERT_EQ(calls.size(), 1u) << c.what;
    EXPECT_EQ(Word(calls[0], "name"), "pic.fak") << c.what;
    EXPECT_EQ(Word(calls[0], "head"), HeadHex(data)) << c.what;
    // The sample has 2048 bytes: 100 bytes of data leave a tail of 1948 zeros, none leave 2048,
    // and 2048 or more leave none.
    size_t zeroTail = c.length >= 2048 ? 0 : 2048 - c.length;
    EXPECT_EQ(Word(calls[0], "zerotail"), std::to_string(zeroTail)) << c.what;
    EXPECT_EQ(Word(calls[0], "address") == Address(data.data()), c.offersDataItself) << c.what;
  }
}

TEST_F(ProbeTest, FirstAcceptingPluginInSearchOrderWinsAndNoneStaysLoaded) {
  Scan({{"fake_image", "one.spi"}, {"fake_image", "two.spi"}, {"fake_image", "three.spi"}});
  // The list follows the order of the file search, so the test asks for that order and builds the
  // accept line from it.
  std::vector<std::string> order = FilesInSearchOrder(scratch / "plugins\\", "*.spi");
  ASSERT_EQ(order.size(), 3u);
  // The first in search order declines; both others accept.
  std::string data = FakeFile("accept=" + order[1] + "," + order[2]);

  // Positions count from 0, so this is the second plug-in.
  EXPECT_EQ(Find(data), 1);
  EXPECT_NO_PLUGIN_LOADED();
  std::vector<std::string> asked;
  for (const std::string& line : log.Calls("IsSupported")) asked.push_back(line.substr(0, line.find(' ')));
  // The third would accept too but is not asked, because the search stops at the first yes.
  EXPECT_EQ(asked, (std::vector<std::string>{order[0], order[1]})) << "asked in list order, up to the first yes";

  ModuleOwner plugin;
  EXPECT_EQ(Open(plugin, data), 0);
  std::vector<std::string> loaded = LoadedPlugins();
  // Open loads the same plug-in as Find found, but keeps it; the one that declined must be gone
  // again.
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_NE(loaded[0].find(order[1]), std::string::npos) << loaded[0];
}

TEST_F(ProbeTest, SkipsPluginsThatDoNotLoadOrLackIsSupported) {
  Scan({{"fake_no_is_supported", "nosupport.spi"}, {"fake_image", "good.spi"}});
  scratch.Write("plugins\\broken.spi", "not a library");
  // The scan lists the plug-in without IsSupported; the broken file is not
  // listed, so put it into the list by hand, as a scan of a file replaced
  // afterwards would leave it.
  std::vector<NameSlot> list(moduleState.imagePlugins.get(),
                             moduleState.imagePlugins.get() + moduleState.imagePluginCount);
  list.push_back(NameSlot{"broken.spi"});
  list.push_back(NameSlot{"gone.spi"});
  std::string data = FakeFile("accept=*");
  int32_t position = FindSupportingPlugin("pic.fak", data.data(), static_cast<uint32_t>(data.size()), list.data(),
                                          static_cast<uint32_t>(list.size()));
  // Ends the test on -1, which would otherwise be used as an index below.
  ASSERT_NE(position, -1);
  EXPECT_STREQ(list[position].name, "good.spi");
}

TEST_F(ProbeTest, ChosenPluginIsTheOnlyOneAsked) {
  Scan({{"fake_image", "a.spi"}, {"fake_image", "b.spi"}, {"fake_no_is_supported", "c.spi"}});
  scratch.Write("plugins\\broken.spi", "not a library");
  // -1 means that the chosen plug-in was asked and declined, 12 that it could not be asked at all.
  // In neither case is the rest of the list tried.
  struct {
    const char* chosen;
    const char* accept;
    int32_t expected;
  } cases[] = {
      {"a.spi", "b.spi", -1},   // declines although b.spi would accept
      {"a.spi", "a.spi", 0},
      {"c.spi", "*", 12},       // lacks IsSupported
      {"broken.spi", "*", 12},  // does not load
      {"gone.spi", "*", 12},
  };
  for (const auto& c : cases) {
    std::strcpy(moduleState.chosenPlugin, c.chosen);
    log.Clear();
    ModuleOwner plugin;
    EXPECT_EQ(Open(plugin, FakeFile(std::string("accept=") + c.accept)), c.expected) << c.chosen;
    // The owner holds a module exactly when the call succeeded.
    EXPECT_EQ(static_cast<bool>(plugin), c.expected == 0) << c.chosen;
    plugin.reset();
    // Rows whose plug-in cannot be asked log no call and pass through here without a comparison.
    for (const std::string& line : log.Calls("IsSupported"))
      EXPECT_EQ(line.substr(0, line.find(' ')), c.chosen) << "only the chosen plug-in is asked";
  }
}

// No scan is run, so the list has no entries and there is nobody to ask. That counts as nothing
// accepting the data, not as a failure with 12.
TEST_F(ProbeTest, EmptyListWithoutChoiceGivesMinusOne) {
  ModuleOwner plugin;
  EXPECT_EQ(Open(plugin, FakeFile("accept=*")), -1);
  EXPECT_FALSE(plugin);
}

}  // namespace
