// Long and odd strings in every string slot of every export (empty and
// null, 259, 260, 300 and 4096 bytes, wildcards that match files, folders
// with and without a backslash, device names, bytes above 0x7F): each
// answers what it answers for a name of nothing, changes no state, and
// writes nothing past any of the host's buffers, which lie between guard
// bytes. The output buffers of GetSpiInfo get the same treatment.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "reliability_fixture.h"

namespace {

struct OddString {
  std::string what;
  std::string text;
  bool null = false;
  const char* get() const { return null ? nullptr : text.c_str(); }
};

class OddInputTest : public WorkbenchTest {
 protected:
  void SetUp() override {
    WorkbenchTest::SetUp();
    scratch.MakeFolder("plugins\\sub");
    scratch.MakeFolder("folder");
    ASSERT_EQ(dll.SpiInit(0, pluginFolder.c_str(), 0, locator.c_str()), -3);
  }

  // Names of nothing: none is a file, a pack entry, a plug-in or a member.
  std::vector<OddString> NamesOfNothing() const {
    return {
        {"null", "", true},
        {"empty", ""},
        {"259 bytes", std::string(259, 'a')},
        {"260 bytes", std::string(260, 'a')},
        {"300 bytes", std::string(300, 'a')},
        {"4096 bytes", std::string(4096, 'a')},
        {"259 bytes in the scratch folder", scratch / std::string(259 - scratch.path().size(), 'b')},
        {"a wildcard matching files", scratch / "*.fak"},
        {"a one-letter wildcard matching a file", scratch / "pi?.fak"},
        {"a wildcard matching a plug-in", "*.spi"},
        {"a folder", scratch / "folder"},
        {"a folder with a backslash", scratch / "folder\\"},
        {"a folder in the plug-in folder", "sub"},
        {"a folder in the plug-in folder, with a backslash", "sub\\"},
        {"a file with a backslash after it", scratch / "pic.fak\\"},
        {"bytes above 0x7F", "\xE4\xF6\xFC\xDF.fak"},
        {"a pack name with a folder", "pack\\title.fak"},
    };
  }

  // The current archive and the chosen plug-in as a script can see them.
  std::string State() {
    TestVariable name(1, 65);
    dll.GetSpiInfo(name.record(), 0, 0, nullptr);
    int32_t count = -77;
    int32_t longest = dll.GetArcFiles(&count, "", 0, 0);
    return "chosen " + name.Element(0) + ", current archive lists " + std::to_string(count) + " with " +
           std::to_string(longest);
  }
};

struct Slot {
  std::string what;
  std::function<int32_t(const char*)> call;
  // The result for a name of nothing; the empty name may differ.
  int32_t expected;
  std::function<int32_t()> expectedForEmpty;
};

TEST_F(OddInputTest, EveryStringSlotAnswersANameOfNothingAsSuchAndWritesNoFurther) {
  ASSERT_EQ(dll.SetSpiName(0, "img.spi", 1, 0), 0);
  ASSERT_EQ(dll.SetArcName(0, "pics.far", 0, 0), 0);
  const std::string state = State();
  ASSERT_EQ(state, "chosen img.spi, current archive lists 3 with -13");

  HostBuffers host(true, 16, 4);
  auto* palette = host.palette();
  auto* memberCount = host.memberCount();
  const std::vector<Slot> slots = {
      {"SpiInit folder", [&](const char* s) { return dll.SpiInit(0, s, 0, locator.c_str()); }, 12, nullptr},
      {"SetSpiName mode 0", [&](const char* s) { return dll.SetSpiName(0, s, 0, 0); }, 12, nullptr},
      {"SetSpiName mode 1", [&](const char* s) { return dll.SetSpiName(0, s, 1, 0); }, 12, nullptr},
      {"SetSpiName mode 2", [&](const char* s) { return dll.SetSpiName(0, s, 2, 0); }, 12, nullptr},
      {"ImageLoad", [&](const char* s) { return dll.ImageLoad(host.record(), s, 0, palette); }, 13, nullptr},
      {"SetArcName", [&](const char* s) { return dll.SetArcName(0, s, 0, 0); }, 13, nullptr},
      {"GetArcFiles", [&](const char* s) { return dll.GetArcFiles(memberCount, s, 0, 0); }, 13,
       [] { return -13; }},
      {"GetArcStr", [&](const char* s) { return dll.GetArcStr(host.names.record(), s, 0, 0); }, 13, [] { return 0; }},
      {"ArcImageLoad", [&](const char* s) { return dll.ArcImageLoad(host.record(), s, 0, palette); }, 12,
       nullptr},
  };
  for (const Slot& slot : slots)
    for (const OddString& odd : NamesOfNothing()) {
      std::string what = slot.what + ", " + odd.what;
      bool empty = odd.null || odd.text.empty();
      int32_t expected = empty && slot.expectedForEmpty ? slot.expectedForEmpty() : slot.expected;
      // SetSpiName takes an empty name as "no choice": mode 0 gives 0,
      // mode 1 gives -1, mode 2 gives 12, and the choice is gone.
      bool clearsChoice = empty && slot.what.rfind("SetSpiName", 0) == 0;
      if (clearsChoice) expected = slot.what == "SetSpiName mode 0" ? 0 : slot.what == "SetSpiName mode 1" ? -1 : 12;
      EXPECT_EQ(slot.call(odd.get()), expected) << what;
      EXPECT_NO_PLUGIN_LOADED() << what;
      if (clearsChoice) {
        EXPECT_EQ(State(), "chosen , current archive lists 3 with -13") << what;
        ASSERT_EQ(dll.SetSpiName(0, "img.spi", 1, 0), 0);
      }
      if (slot.what == "SpiInit folder") {
        EXPECT_EQ(dll.SpiInit(0, pluginFolder.c_str(), 0, locator.c_str()), -3);
      }
      EXPECT_EQ(State(), state) << what;
      EXPECT_TRUE(host.Intact()) << what;
    }
  EXPECT_EQ(TempFiles(), std::vector<std::string>());
}

// Device names are no files on Windows; Wine's directory search reports
// them as empty files in every folder. Either way no call may wait on a
// device or write past a buffer, and the answer is one of the export's.
TEST_F(OddInputTest, DeviceNamesNeitherBlockNorWriteAnywhere) {
  HostBuffers host(true, 16, 4);
  auto* palette = host.palette();
  auto oneOf = [](int32_t result, std::initializer_list<int32_t> results) {
    return std::find(results.begin(), results.end(), result) != results.end();
  };
  for (const char* device : {"NUL", "CON", "AUX", "COM1", "LPT1", "CONIN$"}) {
    for (int32_t mode : {0, 1, 2}) {
      EXPECT_TRUE(oneOf(dll.SetSpiName(0, device, mode, 0), {0, -1, 12})) << device << " mode " << mode;
      EXPECT_TRUE(oneOf(dll.ImageLoad(host.record(), "pic.fak", 0, palette), {-1, 12, 13})) << device;
    }
    ASSERT_EQ(dll.SetSpiName(0, "", 0, 0), 0);
    EXPECT_TRUE(oneOf(dll.ImageLoad(host.record(), device, 0, palette), {-1, 7, 12, 13})) << device;
    EXPECT_TRUE(oneOf(dll.SetArcName(0, device, 0, 0), {0, 13})) << device;
    EXPECT_TRUE(oneOf(dll.GetArcFiles(host.memberCount(), device, 0, 0), {0, 7, 12, 13})) << device;
    EXPECT_TRUE(oneOf(dll.GetArcStr(host.names.record(), device, 0, 0), {-1, 7, 12, 13})) << device;
    EXPECT_TRUE(oneOf(dll.ArcImageLoad(host.record(), device, 0, palette), {-1, 7, 12, 13})) << device;
    EXPECT_TRUE(oneOf(dll.SpiInit(0, device, 0, device), {12})) << device;
    ASSERT_EQ(dll.SpiInit(0, pluginFolder.c_str(), 0, locator.c_str()), -3);
    EXPECT_NO_PLUGIN_LOADED() << device;
    EXPECT_TRUE(host.Intact()) << device;
  }
}

TEST_F(OddInputTest, FoldersWithAndWithoutABackslashAndOddLocatorsScanAlike) {
  // The folder is made absolute as Windows does, which also folds a doubled
  // separator into one.
  for (const std::string& folder : {pluginFolder, pluginFolder + "\\", pluginFolder + "/", pluginFolder + "\\\\"})
    EXPECT_EQ(dll.SpiInit(0, folder.c_str(), 0, locator.c_str()), -3) << folder;
  EXPECT_EQ(dll.SpiInit(0, (scratch / "plug*").c_str(), 0, locator.c_str()), 12) << "a wildcard";
  EXPECT_EQ(dll.SpiInit(0, (pluginFolder + "\\sub").c_str(), 0, locator.c_str()), 12) << "no *.spi inside";

  GuardedScreen screen(8, 6, false);
  GuardedBytes table(sizeof(PaletteTable));
  const std::string picture = scratch / "pic.fak";
  for (const OddString& odd : NamesOfNothing()) {
    // Whatever the locator, the scan works and names come from disk.
    EXPECT_EQ(dll.SpiInit(0, pluginFolder.c_str(), 0, odd.get()), -3) << odd.what;
    EXPECT_EQ(dll.ImageLoad(screen.record(), picture.c_str(), 0, table.as<PaletteTable>()), 0) << odd.what;
    EXPECT_EQ(dll.ImageLoad(screen.record(), "title.fak", 0, table.as<PaletteTable>()), 13) << odd.what;
  }
  for (const std::string& odd : {locator + "junk", locator + ",99", "," + locator, locator + "\\"}) {
    EXPECT_EQ(dll.SpiInit(0, pluginFolder.c_str(), 0, odd.c_str()), -3) << odd;
    int32_t result = dll.ImageLoad(screen.record(), "title.fak", 0, table.as<PaletteTable>());
    EXPECT_TRUE(result == 0 || result == 13) << odd << ": " << result;
  }
  EXPECT_TRUE(screen.Intact() && table.GuardsIntact());
  EXPECT_NO_PLUGIN_LOADED();
}

TEST_F(OddInputTest, InformationIsCutToTheVariableAndThePatternBufferAndGoesNoFurther) {
  // A plug-in name of 150 bytes, and one whose texts fill every buffer
  // without a NUL.
  const std::string longName = std::string(146, 'n') + ".spi";
  scratch.CopyFake("hostile_image", "plugins", longName);
  ASSERT_EQ(dll.SpiInit(0, pluginFolder.c_str(), 0, ""), -3);
  struct VariableCase {
    const char* chosen;
    int32_t mode;
    int16_t elementLength;
    bool nullData, nullPattern;
  };
  const VariableCase cases[] = {
      {"long", 0, 1, false, false},   {"long", 0, 0, false, false},       {"long", 0, -1, false, false},
      {"long", 0, 37, false, false},  {"long", 0, 38, false, false},      {"long", 0, 16, true, false},
      {"unended.spi", 1, 1, false, false}, {"unended.spi", 1, 0, false, false}, {"unended.spi", 1, -5, false, false},
      {"unended.spi", 2, 4, false, false}, {"unended.spi", 3, 4, false, false}, {"unended.spi", 2, 4, false, true},
      {"unended.spi", 3, 16, true, true},  {"unended.spi", 1, 32767, false, false},
  };
  for (const VariableCase& c : cases) {
    std::string chosen = std::string(c.chosen) == "long" ? longName : c.chosen;
    ASSERT_EQ(dll.SetSpiName(0, chosen.c_str(), 0, 0), 0);
    std::string what = chosen.substr(0, 12) + " mode " + std::to_string(c.mode) + " elementLength " +
                       std::to_string(c.elementLength) + (c.nullData ? " null data" : "") +
                       (c.nullPattern ? " null pattern" : "");
    TestVariable text(1, c.elementLength);
    if (c.nullData) text->data = nullptr;
    GuardedBytes pattern(127);
    char* patternBuffer = c.nullPattern ? nullptr : reinterpret_cast<char*>(pattern.data());
    EXPECT_EQ(dll.GetSpiInfo(text.record(), c.mode, 0, patternBuffer), 0) << what;
    EXPECT_EQ(text->valueType, 2) << what;
    EXPECT_TRUE(text.GuardsIntact() && pattern.GuardsIntact()) << what;
    size_t capacity = c.elementLength > 0 ? size_t(c.elementLength) * 4 : 0;
    if (!c.nullData && capacity > 0) {
      std::string expected = c.mode == 0 ? chosen.substr(0, capacity - 1) : std::string(capacity - 1, 'h');
      EXPECT_EQ(text.Element(0), expected) << what;
    }
    if (c.mode >= 2 && !c.nullPattern) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(pattern.data())), std::string(126, 'h')) << what;
    }
    EXPECT_NO_PLUGIN_LOADED() << what;
  }
  EXPECT_EQ(dll.GetSpiInfo(nullptr, 1, 0, nullptr), 12) << "no variable";
}

}  // namespace
