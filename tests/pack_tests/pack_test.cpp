// The data pack: OpenPack, the size lookup and the positioning lookup, on
// packs that the writer builds inside host files. The file-reading exports
// reach these only through FetchFile, so they are tested directly.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/pack.h"
#include "pack/pack_state.h"
#include "pack_fixture.h"

namespace {

using namespace std::string_literals;

// The member's bytes at the position where SeekPackEntry left the pack file.
std::string BytesAtPackFile(size_t count) {
  std::string bytes(count, '\0');
  DWORD read = 0;
  if (!ReadFile(packState.packFile.get(), &bytes[0], static_cast<DWORD>(count), &read, nullptr)) read = 0;
  bytes.resize(read);
  return bytes;
}

TEST_F(PackTest, PackAtOffset512IsRecordedAndTheLocatorSplitInPlace) {
  PutPack("pack.dat", 512, {{"title.bmp", "TITLEBYTES"}, {"readme.txt", "hello"}});
  GiveLocator("pack.dat,512");

  EXPECT_EQ(OpenPack(locator()), 0);
  EXPECT_EQ(LocatorBytes(), "pack.dat\0"s "512\0"s);
  EXPECT_STREQ(packState.packPath, "pack.dat");
  EXPECT_EQ(packState.baseOffset, 512);
  EXPECT_EQ(packState.dataStart, 512 + 16 + 2 * 32);
  EXPECT_EQ(packState.entryCount, 2);
  EXPECT_EQ(packState.packValid, 1);

  SizeAnswer answer = AskSize("readme.txt", locator());
  EXPECT_EQ(answer.size, 5u);
  EXPECT_EQ(answer.lastError, ERROR_SUCCESS);

  ASSERT_EQ(SeekPackEntry("readme.txt"), 0);
  EXPECT_EQ(packState.entryOffset, 10u);
  EXPECT_EQ(BytesAtPackFile(5), "hello");
  packState.packFile.reset();

  // Recorded: a second call reads nothing, even with the file gone.
  ASSERT_TRUE(DeleteFileA("pack.dat"));
  EXPECT_EQ(OpenPack(locator()), 0);
}

TEST_F(PackTest, SplitLocatorIsFoundAgainAfterAFailedOpenPack) {
  GiveLocator("late.dat,512");
  EXPECT_EQ(OpenPack(locator()), -1);
  EXPECT_EQ(LocatorBytes(), "late.dat\0"s "512\0"s);
  EXPECT_EQ(AskSize("a.txt", locator()).lastError, ERROR_FILE_NOT_FOUND);

  PutPack("late.dat", 512, {{"a.txt", "abc"}});
  EXPECT_EQ(OpenPack(locator()), 0);
  EXPECT_EQ(packState.baseOffset, 512);
  EXPECT_EQ(LocatorBytes(), "late.dat\0"s "512\0"s);
  SizeAnswer answer = AskSize("a.txt", locator());
  EXPECT_EQ(answer.size, 3u);
  EXPECT_EQ(answer.lastError, ERROR_SUCCESS);
}

struct OffsetCase {
  const char* what;
  std::string afterPath;  // what follows "host.dat" in the locator
  int32_t opened;
  int32_t baseOffset;
  const char* member;  // the member that both lookups find then, or null
};

TEST_F(PackTest, OffsetTextIsReadLikeADecimalNumber) {
  // One pack at byte 0 and another at byte 512 of the same file.
  std::string atZero = WritePack({{"zero.txt", "0"}});
  std::string host = atZero + PackInHostFile(WritePack({{"five12.txt", "512"}}), 512).substr(atZero.size());
  Put("host.dat", host);
  const OffsetCase cases[] = {
      {"bare digits", ",512", 0, 512, "five12.txt"},
      {"blanks and a plus sign", ", \t\r\n+512", 0, 512, "five12.txt"},
      {"trailing letters", ",512abc", 0, 512, "five12.txt"},
      {"nothing after the comma", ",", 0, 0, "zero.txt"},
      {"no comma at all", "", 0, 0, "zero.txt"},
      {"a sign and no digits", ",+x512", 0, 0, "zero.txt"},
      {"minus one", ",-1", -1, 0, nullptr},
      {"one past the largest", ",2147483648", -1, 0, nullptr},
      {"far too large", ",99999999999999999999512", -1, 0, nullptr},
      {"far too small", ",-99999999999999999999", -1, 0, nullptr},
  };
  for (const OffsetCase& c : cases) {
    ResetStates();
    GiveLocator("host.dat" + c.afterPath);
    EXPECT_EQ(OpenPack(locator()), c.opened) << c.what;
    EXPECT_EQ(packState.baseOffset, c.baseOffset) << c.what;
    EXPECT_EQ(packState.packValid, c.opened == 0 ? 1 : 0) << c.what;
    EXPECT_EQ(std::string(locator()), "host.dat") << c.what;
    if (c.member == nullptr) {
      // Where OpenPack reads no pack, the size lookup finds no name either
      // (a negative offset is not read as 0).
      EXPECT_EQ(AskSize("zero.txt", locator()).lastError, ERROR_FILE_NOT_FOUND) << c.what;
      continue;
    }
    EXPECT_EQ(AskSize(c.member, locator()).lastError, ERROR_SUCCESS) << c.what;
    EXPECT_EQ(SeekPackEntry(c.member), 0) << c.what;
    packState.packFile.reset();
  }
  // Out of range, the size lookup reads no pack either.
  ResetStates();
  GiveLocator("host.dat,4294967296");
  OpenPack(locator());
  EXPECT_EQ(AskSize("zero.txt", locator()).lastError, ERROR_FILE_NOT_FOUND);
}

TEST_F(PackTest, WithoutUpperCaseDPMXNeitherLookupFindsAName) {
  const char* magics[] = {"dpmx", "DPMx", "XXXX", "DPM", "DPM\x01"};
  for (const char* magic : magics) {
    ResetStates();
    PackShape shape;
    shape.magic = magic;
    PutPack("pack.dat", 64, {{"a.txt", "abc"}}, shape);
    GiveLocator("pack.dat,64");
    EXPECT_EQ(OpenPack(locator()), -1) << magic;
    EXPECT_EQ(packState.packValid, 0) << magic;
    EXPECT_EQ(AskSize("a.txt", locator()).lastError, ERROR_FILE_NOT_FOUND) << magic;
  }
}

TEST_F(PackTest, PackWithZeroEntriesIsReadAgainAtEveryOpen) {
  PutPack("pack.dat", 32, {});
  GiveLocator("pack.dat,32");
  EXPECT_EQ(OpenPack(locator()), 0);
  SizeAnswer answer = AskSize("a.txt", locator());
  EXPECT_EQ(answer.size, 0u);
  EXPECT_EQ(answer.lastError, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SeekPackEntry("a.txt"), -1);
  EXPECT_FALSE(packState.packFile);

  PackShape damaged;
  damaged.magic = "XXXX";
  PutPack("pack.dat", 32, {}, damaged);
  EXPECT_EQ(OpenPack(locator()), -1) << "the header was not read again";
}

struct NameCase {
  const char* wanted;
  bool sized;         // FindPackEntrySize finds it
  uint32_t size;      // ... with this size
  bool positioned;    // SeekPackEntry finds it
  uint32_t offset;    // ... at this entry offset
};

// Both lookups of the case's name in the open pack (the locator's).
void ExpectLookups(const NameCase& c) {
  SizeAnswer answer = AskSize(c.wanted, moduleState.packLocator.get());
  EXPECT_EQ(answer.lastError, c.sized ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND) << c.wanted;
  EXPECT_EQ(answer.size, c.size) << c.wanted;
  EXPECT_EQ(SeekPackEntry(c.wanted), c.positioned ? 0 : -1) << c.wanted;
  if (c.positioned) {
    EXPECT_EQ(packState.entryOffset, c.offset) << c.wanted;
  }
  packState.packFile.reset();
}

TEST_F(PackTest, SizeLookupIgnoresCaseAndPositioningMatchesLowerCaseStoredNames) {
  PutPack("pack.dat", 100,
          {{"title.bmp", std::string(10, 't')},
           {"Upper.bmp", std::string(7, 'u')},
           {"Same.txt", "abc"},
           {"same.txt", "defgh"},
           {"\xE4pfel.txt", "apple"},
           {"empty.bin", ""},
           {"twenty-three-chars.long", "L"}});
  GiveLocator("pack.dat,100");
  ASSERT_EQ(OpenPack(locator()), 0);
  const NameCase cases[] = {
      {"title.bmp", true, 10, true, 0},
      {"TITLE.BMP", true, 10, true, 0},
      {"Title.Bmp", true, 10, true, 0},
      {"upper.bmp", true, 7, false, 0},
      {"Upper.bmp", true, 7, false, 0},
      // Size and bytes of one entry: the lower-case one that the
      // positioning lookup reads, not the first that the case-insensitive
      // comparison finds.
      {"SAME.TXT", true, 5, true, 20},
      {"Same.txt", true, 5, true, 20},
      {"\xE4pfel.txt", true, 5, true, 25},
      {"empty.bin", true, 0, true, 30},
      {"TWENTY-THREE-CHARS.LONG", true, 1, true, 30},
      {"title.bm", false, 0, false, 0},
      {"title.bmpx", false, 0, false, 0},
      {"", false, 0, false, 0},
  };
  std::vector<NameCase> all(std::begin(cases), std::end(cases));
  // Under code page 1252 the locale's comparison takes \xC4 and \xE4 as one
  // letter in two cases; the positioning lookup lowers ASCII letters only.
  // (On code page 932 \xE4 begins a two-byte character.)
  if (GetACP() == 1252) all.push_back({"\xC4PFEL.TXT", true, 5, false, 0});
  for (const NameCase& c : all) ExpectLookups(c);
}

// Both lookups read the directory a block of 64 entries at a time and
// take no memory for it; a choice carries from block to block.
TEST_F(PackTest, SizeAndBytesComeFromOneEntryAcrossDirectoryBlocks) {
  std::vector<PackMember> members;
  for (int i = 0; i < 200; ++i) members.push_back({"m" + std::to_string(i) + ".bin", ""});
  members[10] = {"Far.txt", "abc"};     // block 1: found by the case-insensitive comparison only
  members[100] = {"Only.TXT", "q"};     // block 2: the same, with no lower-case entry after it
  members[150] = {"far.txt", "defgh"};  // block 3: the stored lower-case name, read by both
  members[199] = {"last.txt", "xy"};
  PutPack("pack.dat", 8, members);
  GiveLocator("pack.dat,8");
  ASSERT_EQ(OpenPack(locator()), 0);
  const NameCase cases[] = {
      {"FAR.TXT", true, 5, true, 4},
      {"far.txt", true, 5, true, 4},
      {"only.txt", true, 1, false, 0},
      {"last.txt", true, 2, true, 9},
      {"m199.bin", false, 0, false, 0},
  };
  for (const NameCase& c : cases) ExpectLookups(c);
}

TEST_F(PackTest, LongNamesAndPathsAreNeverCutShort) {
  std::string name63(63, 'n'), name64(64, 'n');
  PutPack("pack.dat", 0, {{"n", "x"}});
  GiveLocator("pack.dat,0");
  ASSERT_EQ(OpenPack(locator()), 0);
  for (const std::string& wanted : {name63, name64}) {
    EXPECT_EQ(AskSize(wanted.c_str(), locator()).lastError, ERROR_FILE_NOT_FOUND) << wanted.size();
    EXPECT_EQ(SeekPackEntry(wanted.c_str()), -1) << wanted.size();
  }

  // A valid pack under the 63-character path that a cut would open, and
  // another under the full path.
  std::string path63(63, 'p');
  PutPack(path63, 0, {{"a.txt", "abc"}});
  PutPack(path63 + "q.dat", 0, {{"a.txt", "abc"}});
  ResetStates();
  GiveLocator(path63 + "q.dat,0");
  EXPECT_EQ(OpenPack(locator()), -1);
  EXPECT_EQ(packState.packValid, 0);
  EXPECT_EQ(AskSize("a.txt", locator()).lastError, ERROR_FILE_NOT_FOUND);

  ResetStates();
  GiveLocator(path63 + ",0");
  EXPECT_EQ(OpenPack(locator()), 0);
  EXPECT_EQ(AskSize("a.txt", locator()).lastError, ERROR_SUCCESS);
}

struct DamageCase {
  const char* what;
  std::string file;
  bool opened;
};

TEST_F(PackTest, DirectoryIsScannedOnlyAsFarAsItsBytesGo) {
  std::vector<PackMember> members = {{"a.txt", ""}, {"b.txt", ""}};
  auto withCount = [&](uint32_t count) {
    PackShape shape;
    shape.entryCount = count;
    return PackInHostFile(WritePack(members, shape), 16);
  };
  const DamageCase cases[] = {
      {"count past the end of the file", withCount(5), true},
      {"count of 2^27 entries: 2^32 directory bytes", withCount(1u << 27), true},
      {"count over 2^27 entries", withCount((1u << 27) + 1), true},
      {"negative count", withCount(0xFFFFFFFFu), true},
  };
  for (const DamageCase& c : cases) {
    ResetStates();
    Put("pack.dat", c.file);
    GiveLocator("pack.dat,16");
    ASSERT_EQ(OpenPack(locator()), 0) << c.what;
    for (const char* name : {"a.txt", "b.txt"}) {
      EXPECT_EQ(AskSize(name, locator()).lastError, ERROR_SUCCESS) << c.what << " " << name;
      EXPECT_EQ(SeekPackEntry(name), 0) << c.what << " " << name;
      packState.packFile.reset();
    }
    EXPECT_EQ(AskSize("c.txt", locator()).lastError, ERROR_FILE_NOT_FOUND) << c.what;
    EXPECT_EQ(SeekPackEntry("c.txt"), -1) << c.what;
  }
}

TEST_F(PackTest, RecordsReadShortAreNoHeaderAndMatchNoEntry) {
  std::string file = PackInHostFile(WritePack({{"a.txt", ""}, {"b.txt", ""}}), 16);
  // The second entry loses its last byte: its name is whole, the entry is not.
  Put("pack.dat", file.substr(0, file.size() - 1));
  GiveLocator("pack.dat,16");
  ASSERT_EQ(OpenPack(locator()), 0);
  EXPECT_EQ(AskSize("a.txt", locator()).lastError, ERROR_SUCCESS);
  EXPECT_EQ(AskSize("b.txt", locator()).lastError, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SeekPackEntry("b.txt"), -1);

  ResetStates();
  Put("pack.dat", file.substr(0, 16 + 15));  // fifteen header bytes
  GiveLocator("pack.dat,16");
  EXPECT_EQ(OpenPack(locator()), -1);
  EXPECT_EQ(AskSize("a.txt", locator()).lastError, ERROR_FILE_NOT_FOUND);
}

TEST_F(PackTest, WithoutALocatorThereIsNoPack) {
  EXPECT_EQ(OpenPack(nullptr), -1);
  EXPECT_EQ(AskSize("a.txt", nullptr).lastError, ERROR_FILE_NOT_FOUND);

  // After SpiExit a pack recorded earlier gives no bytes either: the size
  // lookup no longer finds its names.
  PutPack("pack.dat", 0, {{"a.txt", "abc"}});
  GiveLocator("pack.dat,0");
  ASSERT_EQ(OpenPack(locator()), 0);
  TakeLocatorAway();
  EXPECT_EQ(OpenPack(locator()), -1);
  EXPECT_EQ(packState.packValid, 0);
}

// Regression: after a second SpiInit with another locator, the size came
// from the new pack and the bytes from the one recorded before.
TEST_F(PackTest, NewLocatorMakesTheNextOpenPackReadTheNewPack) {
  PutPack("a.dat", 0, {{"x.txt", "AAAA"}});
  PutPack("b.dat", 512, {{"x.txt", "BBBBBB"}});
  GiveLocator("a.dat,0");
  ASSERT_EQ(OpenPack(locator()), 0);

  GiveLocator("b.dat,512");
  ASSERT_EQ(OpenPack(locator()), 0);
  EXPECT_STREQ(packState.packPath, "b.dat");
  EXPECT_EQ(packState.baseOffset, 512);
  EXPECT_EQ(LocatorBytes(), "b.dat\0"s "512\0"s);
  EXPECT_EQ(AskSize("x.txt", locator()).size, 6u);
  ASSERT_EQ(SeekPackEntry("x.txt"), 0);
  EXPECT_EQ(BytesAtPackFile(6), "BBBBBB");
  packState.packFile.reset();

  // The same locator again keeps the recorded pack: nothing is read.
  ASSERT_TRUE(DeleteFileA("b.dat"));
  GiveLocator("b.dat,512");
  EXPECT_EQ(OpenPack(locator()), 0);
  EXPECT_EQ(LocatorBytes(), "b.dat\0"s "512\0"s);

  // Same path, another offset: another pack.
  PutPack("b.dat", 0, {{"x.txt", "C"}});
  GiveLocator("b.dat,0");
  EXPECT_EQ(OpenPack(locator()), 0);
  EXPECT_EQ(packState.baseOffset, 0);
  EXPECT_EQ(AskSize("x.txt", locator()).size, 1u);
}

}  // namespace
