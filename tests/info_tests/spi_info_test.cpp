// GetSpiInfo through the real export: the texts written, the numbers and
// buffer sizes asked of the plug-in (from the fake's call log), in order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/bench.h"
#include "support/host_screen.h"

namespace {

// Checks what GetSpiInfo writes into the host's variable and pattern buffer for each mode, and
// what it asks of the chosen plug-in on the way. SetUp scans a folder holding a working plug-in,
// one without GetPluginInfo and a text file, then clears the log. A test picks one of them with
// Choose or SetSpiName, calls GetSpiInfo, and compares the element, the raw bytes and the logged
// calls. The plug-in must be chosen before the call, because GetSpiInfo works on the stored
// choice.
class SpiInfoTest : public DllTest {
 protected:
  void SetUp() override {
    DllTest::SetUp();
    scratch.CopyFake("fake_image", "plugins", "img.spi");
    scratch.CopyFake("fake_no_plugin_info", "plugins", "noinfo.spi");
    scratch.Write("plugins\\text.spi", "not a library");
    ASSERT_EQ(dll.SpiInit(0, (scratch / "plugins").c_str(), 0, ""), -1);
    log.Clear();
    // The text takes 14 bytes with its NUL; the bytes after it stay '#'.
    std::memset(pattern, '#', sizeof pattern);
    std::strcpy(pattern, "earlier *.old");
  }
  // Mode 0 takes a file that exists even if the scan did not list it. The ASSERT leaves only this
  // helper, not the test that called it.
  void Choose(const char* name) { ASSERT_EQ(dll.SetSpiName(0, name, 0, 0), 0); }
  // The GetPluginInfo calls logged, as "number=N size=S".
  std::vector<std::string> InfoCalls() {
    std::vector<std::string> calls;
    // Cuts off what stands before "number=", such as the plug-in's file name. Each line must hold
    // that key, or substr throws.
    for (const std::string& line : log.Calls("GetPluginInfo")) calls.push_back(line.substr(line.find("number=")));
    return calls;
  }
  bool StorageUntouched(const TestVariable& text) {
    // Compares raw bytes rather than text, so a lone NUL written into the element counts as a
    // change.
    for (size_t i = 0; i < text.storageSize(); ++i)
      if (text.storage()[i] != TestVariable::FillValue) return false;
    return true;
  }

  char pattern[200];
};

TEST_F(SpiInfoTest, ModeZeroGivesTheChosenNameAsGiven) {
  TestVariable text(1, 16);
  EXPECT_EQ(dll.GetSpiInfo(text.record(), 0, 0, pattern), 0);
  EXPECT_EQ(text->valueType, 2);
  EXPECT_EQ(text.Element(0), "") << "no plug-in chosen";

  // File names match without regard to case, so this finds img.spi, yet the answer keeps the
  // caller's spelling and not the one on disk.
  Choose("ImG.sPi");
  EXPECT_EQ(dll.GetSpiInfo(text.record(), 0, 0, pattern), 0);
  EXPECT_EQ(text.Element(0), "ImG.sPi");
  EXPECT_STREQ(pattern, "earlier *.old");
  EXPECT_TRUE(InfoCalls().empty()) << "mode 0 asks the plug-in nothing";
}

TEST_F(SpiInfoTest, ModeZeroCutsTheNameToTheElementAndWritesNothingIntoNoElement) {
  Choose("img.spi");
  TestVariable small(1, 1);  // 4 bytes
  EXPECT_EQ(dll.GetSpiInfo(small.record(), 0, 0, pattern), 0);
  // Four bytes hold three characters and the NUL, so "img.spi" is cut after "img".
  EXPECT_EQ(small.Element(0), "img");
  EXPECT_TRUE(small.GuardsIntact());

  // Neither length leaves room for even a NUL, but the call still succeeds and sets valueType.
  for (int16_t length : {0, -5}) {
    TestVariable none(1, length);
    EXPECT_EQ(dll.GetSpiInfo(none.record(), 0, 0, pattern), 0);
    EXPECT_EQ(none->valueType, 2);
    EXPECT_TRUE(none.GuardsIntact());
  }
}

TEST_F(SpiInfoTest, ModeOneAsksTheDescriptionIntoTheElement) {
  Choose("img.spi");
  TestVariable text(1, 16);
  EXPECT_EQ(dll.GetSpiInfo(text.record(), 1, 0, pattern), 0);
  EXPECT_EQ(text.Element(0), "Fake image plug-in");
  // The plug-in is told the element's size in bytes: 16 units of 4 bytes make 64.
  EXPECT_EQ(InfoCalls(), std::vector<std::string>{"number=1 size=64"});
  EXPECT_STREQ(pattern, "earlier *.old");
}

// One row of the format table. For index n the description is asked first, as number 2n + 3, then
// the pattern, as 2n + 2: index 1 gives 5, then 4. Mode 3 differs from mode 2 only in dropping
// each "*." from the pattern, so "*.fak;*.fk2" becomes "fak;fk2". It does so even to text that was
// there before, turning "earlier *.old" into "earlier old".
struct FormatCase {
  int32_t mode, typeIndex;
  std::string description, pattern;
  std::vector<std::string> calls;
};

TEST_F(SpiInfoTest, ModesTwoAndThreeAskDescriptionThenPattern) {
  Choose("img.spi");
  const FormatCase cases[] = {
      {2, 0, "Fake pictures", "*.fak;*.fk2", {"number=3 size=40", "number=2 size=127"}},
      {3, 0, "Fake pictures", "fak;fk2", {"number=3 size=40", "number=2 size=127"}},
      {2, 1, "Fake pixels", "*.fpx", {"number=5 size=40", "number=4 size=127"}},
      {3, 1, "Fake pixels", "fpx", {"number=5 size=40", "number=4 size=127"}},
      // A description without a pattern: the buffer keeps its earlier text.
      {2, 2, "Fake without pattern", "earlier *.old", {"number=7 size=40", "number=6 size=127"}},
      {3, 2, "Fake without pattern", "earlier old", {"number=7 size=40", "number=6 size=127"}},
      // Past the last format: both texts emptied.
      {2, 3, "", "", {"number=9 size=40", "number=8 size=127"}},
      {3, 3, "", "", {"number=9 size=40", "number=8 size=127"}},
      // 2n + 2 and 2n + 3 in signed 32-bit arithmetic.
      {2, 0x40000000, "", "", {"number=-2147483645 size=40", "number=-2147483646 size=127"}},
  };
  for (const FormatCase& c : cases) {
    // Each row needs the earlier text anew, because the row before it may have overwritten or
    // emptied the buffer.
    std::strcpy(pattern, "earlier *.old");
    log.Clear();
    TestVariable text(1, 10);
    EXPECT_EQ(dll.GetSpiInfo(text.record(), c.mode, c.typeIndex, pattern), 0);
    EXPECT_EQ(text->valueType, 2);
    EXPECT_EQ(text.Element(0), c.description) << "mode " << c.mode << " index " << c.typeIndex;
    EXPECT_EQ(std::string(pattern), c.pattern) << "mode " << c.mode << " index " << c.typeIndex;
    EXPECT_EQ(InfoCalls(), c.calls) << "mode " << c.mode << " index " << c.typeIndex;
  }
}

// Past the last format the plug-in writes nothing: the emptied first byte of
// each text is the only byte that changes (no NUL appears at the end of the
// element or of the pattern buffer).
TEST_F(SpiInfoTest, PastTheLastFormatOnlyTheFirstByteOfEachTextChanges) {
  Choose("img.spi");
  // Mode 3 also edits the pattern after the plug-in has answered, and over an empty text that edit
  // must write nothing more.
  for (int32_t mode : {2, 3}) {
    std::memset(pattern, '#', sizeof pattern);
    TestVariable text(1, 10);
    EXPECT_EQ(dll.GetSpiInfo(text.record(), mode, 3, pattern), 0) << mode;
    EXPECT_EQ(text->valueType, 2);
    EXPECT_EQ(text.storage()[0], 0) << mode;
    for (size_t i = 1; i < text.storageSize(); ++i) ASSERT_EQ(text.storage()[i], TestVariable::FillValue) << i;
    EXPECT_EQ(pattern[0], '\0') << mode;
    for (size_t i = 1; i < sizeof pattern; ++i) ASSERT_EQ(pattern[i], '#') << mode << " byte " << i;
  }
}

// One row of the failure table. The rows show the order of the checks: with nothing chosen even
// the unknown mode 5 gives 12, while with noinfo.spi chosen mode 5 gives 0, so a missing
// GetPluginInfo matters only to modes that need it.
struct FailureCase {
  const char* chosen;  // "" for none
  int32_t mode;
  int32_t expected;
  bool asksInfo;
  const char* reason;  // what the reason line says for a positive result
};

TEST_F(SpiInfoTest, OtherModesAndFailuresChangeNothingButValueType) {
  const FailureCase cases[] = {
      {"img.spi", 5, 0, false, ""},
      {"img.spi", -1, 0, false, ""},
      {"", 5, 12, false, "mode 5: no plug-in is chosen"},
      {"", 1, 12, false, "mode 1: no plug-in is chosen"},
      {"", 3, 12, false, "mode 3: no plug-in is chosen"},
      {"text.spi", 1, 12, false, "mode 1: the chosen plug-in text.spi does not load"},
      {"noinfo.spi", 1, 12, false, "mode 1: noinfo.spi has no GetPluginInfo"},
      {"noinfo.spi", 2, 12, false, "mode 2: noinfo.spi has no GetPluginInfo"},
      {"noinfo.spi", 5, 0, false, ""},
  };
  for (const FailureCase& c : cases) {
    // An empty name in mode 0 clears the choice, which is how the rows without a plug-in undo the
    // row before.
    ASSERT_EQ(dll.SetSpiName(0, c.chosen, 0, 0), 0);
    log.Clear();
    std::strcpy(pattern, "earlier *.old");
    TestVariable text(1, 10);
    EXPECT_EQ(dll.GetSpiInfo(text.record(), c.mode, 0, pattern), c.expected) << c.chosen << " mode " << c.mode;
    if (c.expected > 0) {
      EXPECT_REASON(std::string("GetSpiInfo: ") + c.reason);
    }
    EXPECT_EQ(text->valueType, 2) << c.chosen << " mode " << c.mode;
    EXPECT_TRUE(StorageUntouched(text)) << c.chosen << " mode " << c.mode;
    EXPECT_STREQ(pattern, "earlier *.old") << c.chosen << " mode " << c.mode;
    EXPECT_TRUE(InfoCalls().empty()) << c.chosen << " mode " << c.mode;
    // The plug-in must be unloaded again on the failing paths too.
    EXPECT_NO_PLUGIN_LOADED();
  }
}

}  // namespace
