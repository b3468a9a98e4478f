// Names read from the data pack through the real exports: ImageLoad and
// GetArcFiles with a pack given to SpiInit, names as Japanese Windows
// writes them (code page 932), stored names with bytes after their zero,
// a locator a few bytes off, and the causes said for pack failures.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/bench.h"
#include "support/fake_archive_format.h"
#include "support/host_screen.h"
#include "tools/pack_writer.h"

namespace {

constexpr uint32_t Background = 0x123456;

// Names in code page 932 (Shift-JIS); the second byte of a character may
// be an ASCII capital or a backslash.
const std::string Icon = "\x83\x41\x83\x43\x83\x52\x83\x93";       // アイコン: 83 41 ('A'), 83 43 ('C'), 83 52 ('R')
const std::string IconByByte = "\x83\x61\x83\x63\x83\x72\x83\x93";  // アイコン lowered byte by byte (ヂツビン)
const std::string Source = "\x83\x5C\x81\x5B\x83\x58";              // ソース: ソ is 83 5C
const std::string Archive = "\x83\x41\x81\x5B\x83\x4A\x83\x43\x83\x75";  // アーカイブ
const std::string Ka = "\x82\xA9", Ga = "\x82\xAA";                    // か, が: one name to the locale's comparison
const std::string Ya = "\x82\xE2", SmallYa = "\x82\xE1";               // や, ゃ: the same

// A picture that img.spi accepts, `width` x 2 pixels, padded to `length`
// bytes, so that both what is drawn and how many bytes were handed over
// tell which file it was.
std::string Picture(int width, size_t length) {
  std::string picture = FakeFile("accept=img.spi width=" + std::to_string(width) + " height=2");
  if (picture.size() < length) picture.resize(length, '.');
  return picture;
}

// Writes a file into the current (scratch) folder.
void Put(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << name;
}

std::string FakeArchive(int members) {
  std::vector<fake_archive::Member> list;
  for (int i = 0; i < members; ++i) list.push_back({"", "m" + std::to_string(i) + ".fak", Picture(2, 40)});
  return fake_archive::Write("accept=*", list);
}

// What one ImageLoad drew: its result, the bytes that GetPicture got, and
// the pixels of the screen that changed.
struct Drawn {
  int32_t result;
  std::string length;
  int pixels;
};

class PackNamesTest : public DllTest {
 protected:
  void SetUp() override {
    DllTest::SetUp();
    scratch.CopyFake("fake_image", "plugins", "img.spi");
    scratch.CopyFake("fake_archive", "plugins", "arc.spi");
    char absolute[MAX_PATH];
    GetFullPathNameA((scratch / "plugins").c_str(), sizeof absolute, absolute, nullptr);
    pluginFolder = absolute;
    // The pack's path and the disk's names are relative to the scratch folder.
    GetFullPathNameA(scratch.path().c_str(), sizeof absolute, absolute, nullptr);
    SetCurrentDirectoryA(absolute);
  }
  void TearDown() override {
    SetEnvironmentVariableA("TAVROSPI_TRACE", nullptr);
    SetCurrentDirectoryA(ProgramFolder().c_str());
    DllTest::TearDown();
  }

  void Init(const std::string& locator) { ASSERT_EQ(dll.SpiInit(0, pluginFolder.c_str(), 0, locator.c_str()), -3); }

  Drawn Draw(const std::string& name) {
    TestScreen screen(12, 4);
    screen.Fill(Background);
    PaletteTable table{};
    log.Clear();
    Drawn drawn{dll.ImageLoad(screen.record(), name.c_str(), 0, &table), "", 0};
    std::vector<std::string> calls = log.Calls("GetPicture");
    if (!calls.empty()) drawn.length = FakeLog::Word(calls.back(), "length");
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x)
        if (screen.Pixel(x, y) != Background) ++drawn.pixels;
    return drawn;
  }
  int32_t MemberCount(const std::string& name) {
    int32_t count = -1;
    int32_t result = dll.GetArcFiles(&count, name.c_str(), 0, 0);
    return result <= 0 ? count : -result;
  }

  std::string pluginFolder;
};

struct DrawCase {
  const char* what;
  std::string name;
  int width;      // of the picture drawn, 2 rows high
  size_t length;  // of the file handed over
};

TEST_F(PackNamesTest, JapaneseNamesAreReadFromThePackThatHoldsThem) {
  if (GetACP() != 932) GTEST_SKIP() << "needs code page 932 (LC_ALL=ja_JP.UTF-8); this run has " << GetACP();
  Put("host.bin", PackInHostFile(WritePack({{IconByByte + ".tpi", Picture(4, 200)},
                                            {Icon + ".png", Picture(3, 150)},
                                            {Source + ".png", Picture(5, 160)},
                                            {Ka + ".png", Picture(2, 120)},
                                            {Ga + ".png", Picture(6, 180)},
                                            {Ya + ".png", Picture(7, 190)},
                                            {SmallYa + ".png", Picture(1, 110)},
                                            {Archive + ".far", FakeArchive(2)}}),
                                 300));
  // A disk file of the same name and size, but another picture: drawn when
  // the positioning lookup misses the pack's.
  Put(Icon + ".png", Picture(8, 150));
  Init("host.bin,300");
  const DrawCase cases[] = {
      {"second bytes 'A', 'C', 'R'", Icon + ".png", 3, 150},
      {"ASCII capitals of their own", Icon + ".PNG", 3, 150},
      {"a second byte 0x5C", Source + ".png", 5, 160},
      {"ka beside ga", Ka + ".png", 2, 120},
      {"ga beside ka", Ga + ".png", 6, 180},
      {"ya beside small ya", Ya + ".png", 7, 190},
      {"small ya beside ya", SmallYa + ".png", 1, 110},
      {"stored by a tool that lowered byte by byte", Icon + ".tpi", 4, 200},
  };
  for (const DrawCase& c : cases) {
    Drawn drawn = Draw(c.name);
    EXPECT_EQ(drawn.result, 0) << c.what;
    EXPECT_EQ(drawn.length, std::to_string(c.length)) << c.what;
    EXPECT_EQ(drawn.pixels, 2 * c.width) << c.what;
  }
  EXPECT_EQ(MemberCount(Archive + ".far"), 2);
  EXPECT_EQ(MemberCount(Archive + ".FAR"), 2);
}

TEST_F(PackNamesTest, AStoredNameEndsAtItsFirstZeroByte) {
  Put("host.bin", PackInHostFile(WritePack({{std::string("tail.fak\0junk", 13), Picture(3, 70)},
                                            {std::string("tail.far\0junk", 13), FakeArchive(2)}}),
                                 64));
  Init("host.bin,64");
  Drawn drawn = Draw("tail.fak");
  EXPECT_EQ(drawn.result, 0);
  EXPECT_EQ(drawn.length, "70");
  EXPECT_EQ(drawn.pixels, 6);
  EXPECT_EQ(MemberCount("TAIL.FAR"), 2);
  EXPECT_EQ(Draw("tail.fakjunk").result, 13);
}

// Regression: with the locator's offset a few bytes off, the size lookup
// found names in whatever lay there (zero bytes carry no weight in its
// comparison) and answered 7 or 12 for files that are on disk.
TEST_F(PackNamesTest, ALocatorAFewBytesOffReadsNoPack) {
  Put("host.bin", PackInHostFile(WritePack({{"title.fak", Picture(3, 100)}, {"pics.far", FakeArchive(1)}}), 512));
  Put("title.fak", Picture(5, 130));
  Put("pics.far", FakeArchive(3));
  for (int offset : {508, 510, 511, 513, 514, 516, 520}) {
    dll.Unload();
    dll.Load();
    Init("host.bin," + std::to_string(offset));
    Drawn drawn = Draw("title.fak");
    EXPECT_EQ(drawn.result, 0) << offset;
    EXPECT_EQ(drawn.length, "130") << offset;
    EXPECT_EQ(drawn.pixels, 10) << offset;
    EXPECT_EQ(MemberCount("pics.far"), 3) << offset;
  }
  Init("host.bin,512");
  EXPECT_EQ(Draw("title.fak").length, "100");
  EXPECT_EQ(MemberCount("pics.far"), 1);
}

struct NoteCase {
  const char* what;
  std::string locator;
  std::string name;
  int32_t result;
  std::string cause;  // a part of the line said for the failure
};

TEST_F(PackNamesTest, PackFailuresSayWhy) {
  Put("host.bin", PackInHostFile(WritePack({{"packed.fak", Picture(3, 100)},
                                            {"past.fak", Picture(3, 100), 5000},
                                            {"Upper.fak", Picture(3, 100)}}),
                                 512));
  char absolute[MAX_PATH];
  GetFullPathNameA("trace.txt", sizeof absolute, absolute, nullptr);
  const NoteCase cases[] = {
      {"no magic at the offset", "host.bin,508", "packed.fak", 13,
       "\"packed.fak\" is neither in the data pack nor on disk; there is no \"DPMX\" pack header at the "
       "locator's offset"},
      {"no pack file", "gone.bin,512", "packed.fak", 13, "the data pack's file cannot be opened"},
      {"a member past the pack file's end", "host.bin,512", "past.fak", 12,
       "\"past.fak\" runs past the end of the data pack's file"},
      {"a stored capital, not on disk", "host.bin,512", "upper.fak", 12,
       "\"upper.fak\" is in the data pack only under another spelling, which is read from disk"},
  };
  for (const NoteCase& c : cases) {
    dll.Unload();
    dll.Load();
    Init(c.locator);
    DeleteFileA(absolute);
    SetEnvironmentVariableA("TAVROSPI_TRACE", absolute);
    EXPECT_EQ(Draw(c.name).result, c.result) << c.what;
    SetEnvironmentVariableA("TAVROSPI_TRACE", nullptr);
    std::string said = ReadWholeFile("trace.txt");
    EXPECT_NE(said.find(c.cause), std::string::npos) << c.what << ": " << said;
  }
}

}  // namespace
