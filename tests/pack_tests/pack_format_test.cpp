// The byte-level pieces: the offset text's range limits, which split a
// locator text is read by, and the entry that both lookups take for a name
// on code pages 932 and 1252.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "common/ansi_names.h"
#include "pack/pack_format.h"
#include "tools/pack_writer.h"

namespace {

struct ParseCase {
  std::string text;
  size_t length;
  bool fits;
  int32_t value;
};

TEST(PackFormatTest, OffsetTextFitsSigned32BitsOrNot) {
  const ParseCase cases[] = {
      {"2147483647", 10, true, INT_MAX},
      {"-2147483648", 11, true, INT_MIN},
      {"2147483648", 10, false, 0},
      {"-2147483649", 11, false, 0},
      {"00000000000000000000042", 23, true, 42},
      {"1234", 2, true, 12},  // the length ends the text
      {"--5", 3, true, 0},
      {" ", 1, true, 0},
      {"", 0, true, 0},
  };
  for (const ParseCase& c : cases) {
    PackOffset offset = ParseOffsetText(c.text.data(), c.length);
    EXPECT_EQ(offset.fits, c.fits) << c.text;
    EXPECT_EQ(offset.value, c.value) << c.text;
  }
}

TEST(PackFormatTest, LocatorCopyReadsTheSameSplitOrNot) {
  auto text = CopyLocator("a.dat,512");
  LocatorParts parts = SplitLocator(text.get());
  EXPECT_EQ(parts, (LocatorParts{"a.dat", "512"}));
  EXPECT_EQ(std::string(text.get(), 11), std::string("a.dat\0" "512\0\0", 11));
  EXPECT_EQ(ReadLocator(text.get()), parts);
  EXPECT_EQ(SplitLocator(text.get()), parts) << "splitting again changes nothing";

  // Without a comma the offset text is the empty text behind the NUL.
  auto pathOnly = CopyLocator("a.dat");
  EXPECT_EQ(SplitLocator(pathOnly.get()), (LocatorParts{"a.dat", ""}));
  auto empty = CopyLocator("");
  EXPECT_EQ(ReadLocator(empty.get()), (LocatorParts{"", ""}));
}

}  // namespace

// ------------------------------------------------- the entry both lookups take

namespace {

// Names in code page 932 (Shift-JIS). The second byte of a two-byte
// character may be an ASCII capital or a backslash.
const std::string Icon = "\x83\x41\x83\x43\x83\x52\x83\x93";     // アイコン: 83 41 ('A'), 83 43 ('C'), 83 52 ('R')
const std::string IconByByte = "\x83\x61\x83\x63\x83\x72\x83\x93";  // the same lowered byte by byte: ヂツビン
const std::string Source = "\x83\x5C\x81\x5B\x83\x58";           // ソース: ソ is 83 5C
const std::string Ka = "\x82\xA9", Ga = "\x82\xAA";                 // か, が
const std::string Ya = "\x82\xE2", SmallYa = "\x82\xE1";            // や, ゃ

// One pack as the test pack writer lays it out; the index of each entry is
// its position here.
std::vector<PackMember> ChoiceMembers() {
  return {
      {IconByByte + ".png", "0"},         // 0: a byte-lowering tool's アイコン.png, before the right one
      {Icon + ".png", "1"},               // 1
      {Source + ".png", "2"},             // 2
      {Ka + ".png", "3"},                 // 3
      {Ga + ".png", "4"},                 // 4
      {Ya + ".png", "5"},                 // 5
      {SmallYa + ".png", "6"},            // 6
      {IconByByte + ".tpi", "7"},         // 7: only the byte-lowered form
      {std::string("tail.fak\0junk", 13), "8"},  // 8: the name ends at the first zero byte
      {"Upper.bmp", "9"},                 // 9: a capital: never positioned
      {"Same.txt", "10"},                 // 10
      {"same.txt", "11"},                 // 11
  };
}

// The size lookup's locale comparison, for ASCII: case-insensitive over the
// stored name up to its first zero byte.
bool SameAsciiIgnoringCase(const char* wanted, const PackEntry& entry) {
  size_t stored = StoredNameLength(entry);
  if (std::strlen(wanted) != stored) return false;
  for (size_t i = 0; i < stored; ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(wanted[i]) != lower(entry.name[i])) return false;
  }
  return true;
}

struct ChoiceCase {
  const char* what;
  bool shiftJis;     // code page 932, else 1252
  std::string wanted;
  int positioned;    // the entry both lookups take, -1: the positioning lookup takes none
  int sized;         // the size lookup's entry, -1: none
};

TEST(PackEntryChoiceTest, BothLookupsTakeOneEntry) {
  std::string pack = WritePack(ChoiceMembers());
  const auto* directory = reinterpret_cast<const unsigned char*>(pack.data()) + PackHeaderSize;
  size_t length = pack.size() - PackHeaderSize;
  uint32_t count = static_cast<uint32_t>(ChoiceMembers().size());
  const ChoiceCase cases[] = {
      {"a second byte 'A' is no capital letter", true, Icon + ".png", 1, 1},
      {"ASCII capitals of their own are lowered", true, Icon + ".PNG", 1, 1},
      {"a second byte 0x5C", true, Source + ".PNG", 2, 2},
      {"ka, not ga", true, Ka + ".png", 3, 3},
      {"ga, not ka", true, Ga + ".png", 4, 4},
      {"ya", true, Ya + ".png", 5, 5},
      {"small ya", true, SmallYa + ".png", 6, 6},
      {"only the byte-lowered form is stored", true, Icon + ".tpi", 7, 7},
      {"on a single-byte code page every A-Z byte is lowered", false, Icon + ".png", 0, 0},
      {"tail.fak", true, "TAIL.FAK", 8, 8},
      {"the bytes after the zero are no part of the name", true, "tail.fakjunk", -1, -1},
      {"a stored capital: sized only", false, "upper.bmp", -1, 9},
      {"the lower-case entry, not the first case-insensitive one", false, "SAME.TXT", 11, 11},
      {"an empty name", true, "", -1, -1},
      {"longer than any stored name", true, std::string(64, 'a'), -1, -1},
  };
  for (const ChoiceCase& c : cases) {
    AnsiCodePage page = c.shiftJis ? ShiftJisCodePage() : SingleByteCodePage(1252);
    WantedPackName wanted;
    bool prepared = PrepareWantedName(page, c.wanted.c_str(), wanted);
    PackEntry positioned{}, sized{};
    bool isPositioned = prepared && ChoosePositionedEntry(wanted, directory, length, count, positioned);
    auto same = [&](const PackEntry& entry) { return SameAsciiIgnoringCase(c.wanted.c_str(), entry); };
    bool isSized = prepared && ChooseSizedEntry(wanted, directory, length, count, same, sized);
    // Each member's bytes are its index, so the entry's offset and size say which it is.
    auto indexOf = [&](const PackEntry& entry) {
      return std::stoi(std::string(pack, PackHeaderSize + count * PackEntrySize + entry.offset, entry.size));
    };
    EXPECT_EQ(isPositioned ? indexOf(positioned) : -1, c.positioned) << c.what;
    EXPECT_EQ(isSized ? indexOf(sized) : -1, c.sized) << c.what;
  }
}

}  // namespace
