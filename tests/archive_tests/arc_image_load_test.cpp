// ArcImageLoad through the real export: a member found, extracted and drawn
// pixel for pixel; every way the request can fail, with the screen and the
// palette table left alone and no plug-in left loaded; and what the
// plug-ins were handed (the fakes' call log).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive_tests/archive_fixture.h"
#include "support/fake_picture.h"
#include "support/host_screen.h"
#include "tools/pack_writer.h"

namespace {

// Fills the whole screen before a load, so that a pixel which a load should have left alone shows
// when it was written.
constexpr uint32_t Background = 0x123456;
// Off the corner and unequal, so that a load which ignores the drawing position or swaps its two
// parts misses the expected pixels.
constexpr int DrawX = 2, DrawY = 1;

// Each test writes an archive, makes it current with SetArcName, loads a member and then compares
// the result, the screen, the palette table and the log of plug-in calls. The screen and the table
// start from known contents, so a failed load can be shown to have changed neither.
class ArcImageLoadTest : public ArchiveTest {
 protected:
  // The drawing position is set once here; Reset restores pixels and table only, so the position
  // holds for every load of a test.
  void SetUp() override {
    ArchiveTest::SetUp();
    screen->drawX = DrawX;
    screen->drawY = DrawY;
    Reset();
  }
  // Puts back both things that a load may change. A test that loads several times has to call it
  // after a drawn picture, or the old pixels would fail the next check for an empty screen.
  void Reset() {
    screen.Fill(Background);
    table = MarkedPaletteTable();
  }
  // Hands over the fixture's own table, so whatever the load writes there is what TableUntouched
  // compares afterwards.
  int32_t Load(const std::string& member) { return dll.ArcImageLoad(screen.record(), member.c_str(), 0, &table); }

  // Every pixel: the picture that the member's first line describes, at
  // the drawing position, with the background around it; only the
  // background when `member` is empty.
  bool ScreenShows(const std::string& member) const {
    // The shape is worked out for an empty member too, but the emptiness test below keeps it from
    // being used.
    fake_picture::Shape shape = fake_picture::ShapeOf(member);
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x) {
        // Screen pixel (2, 1) is picture pixel (0, 0). Left of or above the drawing position these
        // become negative, as -1 for screen column 1, which is why the test below has a lower
        // bound as well.
        int px = x - DrawX, py = y - DrawY;
        bool inside = !member.empty() && px >= 0 && px < shape.width && py >= 0 && py < shape.height;
        uint32_t expected = inside ? fake_picture::PixelRgb(shape, px, py) : Background;
        if (screen.Pixel(x, y) != expected) {
          // Stops at the first wrong pixel, so a misplaced picture gives one message and not up to
          // 48. The coordinates are printed before std::hex takes effect and stay decimal.
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << screen.Pixel(x, y);
          return false;
        }
      }
    return true;
  }
  // Compares raw bytes with a freshly marked table, which relies on MarkedPaletteTable giving the
  // same bytes at each call.
  bool TableUntouched() const {
    PaletteTable marked = MarkedPaletteTable();
    return std::memcmp(&table, &marked, sizeof table) == 0;
  }

  // Larger than the drawing offset on both axes, and small enough that each check can visit all 48
  // pixels.
  TestScreen screen{8, 6};
  PaletteTable table;
};

TEST_F(ArcImageLoadTest, DrawsAMemberExtractedFromTheCurrentArchive) {
  // Extracted, the picture is padded past the whole archive's size.
  FakeArchiveMember sun{"pics\\", "Sun.fak", Picture()};
  // Makes three lengths differ: the stored member, the archive and the extracted picture. Passing
  // the wrong one to a plug-in then fails one of the length checks below.
  sun.extractedLength = static_cast<uint32_t>(sun.content.size()) + 5000;
  std::string archive = WriteArchive("pics.far", {{"", "note.txt", "hello"}, sun});
  size_t archiveSize = ReadWholeFile(archive).size();
  // A guard on the test itself: were the archive to grow past the padded member, the lengths would
  // no longer prove what they are meant to.
  ASSERT_LT(archiveSize, sun.extractedLength);
  ASSERT_EQ(dll.SetArcName(0, archive.c_str(), 0, 0), 0);

  // The name as GetArcStr writes it.
  TestVariable names(2, 16);
  ASSERT_EQ(dll.GetArcStr(names.record(), "", 0, 0), 0);
  ASSERT_EQ(names.Element(1), "pics\\Sun.fak");
  // Drops what the listing logged, so that the counts of one below are those of the load alone.
  log.Clear();

  EXPECT_EQ(Load(names.Element(1)), 0);
  EXPECT_NO_PLUGIN_LOADED();
  EXPECT_TRUE(ScreenShows(Picture()));
  EXPECT_TRUE(TableUntouched()) << "a 24-bit picture leaves the table alone";

  // The member is looked up once, with the whole archive as input. The lowest bit of 0x81 goes
  // with input from memory: an archive read from its file gives 0x80 and an offset for the length.
  std::vector<std::string> found = log.Calls("GetFileInfo");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(Word(found[0], "name"), "pics\\Sun.fak");
  EXPECT_EQ(Word(found[0], "flags"), "0x81");
  EXPECT_EQ(Word(found[0], "length"), std::to_string(archiveSize));
  // Calls matches the whole entry point name, since the GetFileInfo call logged by the same load
  // does not count as a GetFile here.
  std::vector<std::string> extracted = log.Calls("GetFile");
  ASSERT_EQ(extracted.size(), 1u);
  EXPECT_EQ(Word(extracted[0], "flags"), "0x101");
  // Extraction gets the member's header and stored content only, not the archive from that point
  // to its end.
  EXPECT_EQ(Word(extracted[0], "length"), std::to_string(fake_archive::StoredHeaderSize + sun.content.size()));
  EXPECT_EQ(Word(extracted[0], "extracted"), std::to_string(sun.extractedLength)) << "handed the member's stored bytes";
  std::vector<std::string> decoded = log.Calls("GetPicture");
  ASSERT_EQ(decoded.size(), 1u);
  // The image plug-in is told the full extracted length, the 5000 bytes of padding included.
  EXPECT_EQ(Word(decoded[0], "length"), std::to_string(sun.extractedLength));
  EXPECT_EQ(Word(decoded[0], "flags"), "1");
}

// The stored name is lower case and the request upper case. The image plug-in is probed with the
// name as requested, not as stored.
TEST_F(ArcImageLoadTest, AMemberNameInAnotherCaseIsFoundAndProbedWithItsOwnSize) {
  std::string archive = WriteArchive("pics.far", {{"pics\\", "sun.fak", Picture()}});
  ASSERT_EQ(dll.SetArcName(0, archive.c_str(), 0, 0), 0);
  EXPECT_EQ(Load("PICS\\SUN.FAK"), 0);
  EXPECT_TRUE(ScreenShows(Picture()));
  std::vector<std::string> probes;
  // The archive plug-in has an IsSupported too, so lines are picked by the plug-in name that
  // starts them; "img.spi " with its space is 8 characters.
  for (const std::string& line : log.Calls("IsSupported"))
    if (line.compare(0, 8, "img.spi ") == 0) probes.push_back(line);
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(Word(probes[0], "name"), "PICS\\SUN.FAK");
  // The sample is 2048 bytes long and zero after the member's end: a member of 100 bytes would
  // leave 1948 zeros. Bytes of the archive that follow the member would shorten that tail.
  EXPECT_EQ(Word(probes[0], "zerotail"), std::to_string(2048 - Picture().size())) << "a sample of the member alone";
}

// One way through ArcImageLoad: the plug-ins, the archive and the member that lead there, the
// result, and what must not have been asked on the way.
struct DrawCase {
  // Also the key into the reasons map below, so a case that gives 12 has to be renamed in both
  // places.
  const char* what;
  PluginSet plugins;
  std::string settings;  // of the archive
  FakeArchiveMember member;
  // 0 requires the member's picture on the screen, anything else a bare background; a value above
  // 0 requires a reason line as well.
  int32_t expected;
  std::vector<std::string> notCalled;  // entry points, or fakes ("img.spi") asked nothing
  std::string choose = "";             // image plug-in chosen with SetSpiName
};

TEST_F(ArcImageLoadTest, FollowsTheResultsForEveryWayOut) {
  const std::string picture = Picture();
  // What the member takes up in the archive. The case that runs past the end claims one byte more
  // than this.
  const uint32_t stored = fake_archive::StoredHeaderSize + static_cast<uint32_t>(picture.size());
  // Builds a fresh member for each case and lets the case alter just what it is about, so no
  // change carries over to another case.
  auto member = [&](auto&& adjust) {
    FakeArchiveMember m{"", "sun.fak", picture};
    adjust(m);
    return m;
  };
  auto plain = member([](FakeArchiveMember&) {});
  // Replaces the archive plug-in by another fake under the same file name, so that the reason
  // lines can name arc.spi throughout.
  auto withArchive = [](const std::string& fake) {
    return PluginSet{{"fake_image", "img.spi"}, {fake, "arc.spi"}};
  };
  // Both image plug-ins come from one fake and differ by file name, which the member's accept=
  // setting picks out. With img.spi chosen and only img2.spi accepting, the answer must be -1: the
  // load does not fall back on the other one.
  const PluginSet twoImages = {{"fake_image", "img.spi"}, {"fake_image", "img2.spi"}, {"fake_archive", "arc.spi"}};
  const PluginSet noGetPicture = {{"fake_no_get_picture", "img.spi"}, {"fake_archive", "arc.spi"}};

  // GetFile and GetPicture answers of 1 or below zero still count as success, while 2 and 5 fail.
  // The three placement cases each need their own check: an end one byte too far, a start beyond
  // the end with nothing to read, and a sum that wraps. In 32 bits 0xFFFFFFF0 + 0x20 is 0x10,
  // which would look like a place inside the archive.
  const DrawCase cases[] = {
      {"drawn", DefaultPlugins(), "accept=*", plain, 0, {}},
      {"GetFile gives 1", DefaultPlugins(), "accept=*", member([](auto& m) { m.getFileResult = 1; }), 0, {}},
      {"GetFile gives -3", DefaultPlugins(), "accept=*", member([](auto& m) { m.getFileResult = -3; }), 0, {}},
      {"GetPicture gives 1", DefaultPlugins(), "accept=*", member([](auto& m) { m.content = Picture("result=1"); }), 0,
       {}},
      {"GetPicture gives -1", DefaultPlugins(), "accept=*", member([](auto& m) { m.content = Picture("result=-1"); }),
       0, {}},
      {"no archive plug-in accepts", DefaultPlugins(), "accept=other.spi", plain, -1, {"GetFileInfo"}},
      {"no such member", DefaultPlugins(), "accept=*", member([](auto& m) { m.fileName = "moon.fak"; }), 12,
       {"GetFile"}},
      {"no such member, told by an empty record", DefaultPlugins(), "accept=* missing=0",
       member([](auto& m) { m.fileName = "moon.fak"; }), 12, {"GetFile"}},
      {"the member is no picture", DefaultPlugins(), "accept=*", member([](auto& m) { m.content = "plain text"; }), -1,
       {"GetPicture"}},
      {"the chosen image plug-in declines", twoImages, "accept=*",
       member([](auto& m) { m.content = FakeFile("accept=img2.spi width=4 height=3"); }), -1, {"GetPicture"},
       "img.spi"},
      {"the archive plug-in does not load for the request", withArchive("fake_archive_refuses_reload"), "accept=*",
       plain, 12, {"GetFileInfo"}},
      {"no GetFileInfo", withArchive("fake_archive_no_file_info"), "accept=*", plain, 12, {"GetFile"}},
      {"no GetFile", withArchive("fake_archive_no_get_file"), "accept=*", plain, 12, {"GetFileInfo"}},
      {"GetFile gives 2", DefaultPlugins(), "accept=*", member([](auto& m) { m.getFileResult = 2; }), 12, {"img.spi"}},
      {"GetFile succeeds without a handle", DefaultPlugins(), "accept=*",
       member([](auto& m) { m.getFileSetsNoHandle = true; }), 12, {"img.spi"}},
      {"stored bytes run past the archive's end", DefaultPlugins(), "accept=*",
       member([&](auto& m) { m.packedSize = stored + 1; }), 12, {"GetFile"}},
      {"position past the archive's end", DefaultPlugins(), "accept=*",
       member([](auto& m) { m.position = 1u << 20; m.packedSize = 0; }), 12, {"GetFile"}},
      {"position plus packedSize overflows", DefaultPlugins(), "accept=*",
       member([](auto& m) { m.position = 0xFFFFFFF0u; m.packedSize = 0x20; }), 12, {"GetFile"}},
      {"the handle holds fewer bytes than fileSize", DefaultPlugins(), "accept=*",
       member([](auto& m) { m.fileSize = static_cast<uint32_t>(m.content.size()) + 1; }), 12, {"img.spi"}},
      {"the image plug-in has no GetPicture", noGetPicture, "accept=*", plain, 12, {}},
      {"GetPicture fails", DefaultPlugins(), "accept=*", member([](auto& m) { m.content = Picture("result=5"); }), 12,
       {}},
      {"GetPicture fails and sets both handles", DefaultPlugins(), "accept=*",
       member([](auto& m) { m.content = Picture("result=5 failhandles=1"); }), 12, {}},
      {"GetPicture leaves the information handle empty", DefaultPlugins(), "accept=*",
       member([](auto& m) { m.content = Picture("empty=info"); }), 12, {}},
      {"GetPicture leaves the bits handle empty", DefaultPlugins(), "accept=*",
       member([](auto& m) { m.content = Picture("empty=bits"); }), 12, {}},
      {"the drawing fails: rows one byte short", DefaultPlugins(), "accept=*",
       member([](auto& m) { m.content = Picture("bitssize=35"); }), 12, {}},
  };
  // What the reason line says for each case that gives 12.
  const std::map<std::string, std::string> reasons = {
      {"no such member", "arc.spi GetFileInfo gave"},
      {"no such member, told by an empty record", "\"sun.fak\" is not in the archive"},
      {"the archive plug-in does not load for the request", "arc.spi accepted the archive"},
      {"no GetFileInfo", "arc.spi has no GetFileInfo"},
      {"no GetFile", "arc.spi has no GetFile"},
      {"GetFile gives 2", "arc.spi GetFile gave 2 (unknown format)"},
      {"GetFile succeeds without a handle", "arc.spi GetFile gave 0 but no bytes"},
      {"stored bytes run past the archive's end", "arc.spi places the member's"},
      {"position past the archive's end", "arc.spi places the member's"},
      {"position plus packedSize overflows", "arc.spi places the member's"},
      {"the handle holds fewer bytes than fileSize", "arc.spi GetFile gave"},
      {"the image plug-in has no GetPicture", "img.spi has no GetPicture"},
      {"GetPicture fails", "img.spi GetPicture gave 5 (memory error)"},
      {"GetPicture fails and sets both handles", "img.spi GetPicture gave 5 (memory error)"},
      {"GetPicture leaves the information handle empty", "img.spi GetPicture gave 0 but no picture information"},
      {"GetPicture leaves the bits handle empty", "img.spi GetPicture gave 0 but no pixels"},
      {"the drawing fails: rows one byte short", "img.spi GetPicture gave a picture whose blocks do not hold"},
  };
  // The setup steps assert, as the checks after them mean nothing without the right plug-ins and
  // archive; the checks themselves only expect, so one failing case does not hide those after it.
  for (const DrawCase& c : cases) {
    UsePlugins(c.plugins);
    ASSERT_EQ(dll.SetSpiName(0, c.choose.c_str(), 0, 0), 0) << c.what;
    // The requested member comes second, behind note.txt, so a load that simply takes the first
    // member does not pass.
    std::string archive = WriteArchive("pics.far", {{"", "note.txt", "hello"}, c.member}, c.settings);
    ASSERT_EQ(dll.SetArcName(0, archive.c_str(), 0, 0), 0) << c.what;
    // The case before may have drawn its picture, and its calls may still be in the log; notCalled
    // is about this load only.
    Reset();
    log.Clear();

    EXPECT_EQ(Load("sun.fak"), c.expected) << c.what;
    // Results of 0 and -1 have no entry in the map, and at() throws for a missing key, so the
    // lookup has to stay inside this condition.
    if (c.expected > 0) {
      EXPECT_REASON("ArcImageLoad(\"sun.fak\"): " + reasons.at(c.what)) << c.what;
    }
    EXPECT_NO_PLUGIN_LOADED() << c.what;
    // A drawn member is compared with its own content, as some cases replace the default picture.
    EXPECT_TRUE(ScreenShows(c.expected == 0 ? c.member.content : "")) << c.what;
    EXPECT_TRUE(TableUntouched()) << c.what;
    for (const std::string& call : c.notCalled) {
      // A name that ends in ".spi" means no call at all to that plug-in; any other is an entry
      // point that no plug-in may have been asked for. The length test comes first because size()
      // - 4 would wrap for a shorter name.
      bool plugin = call.size() > 4 && call.compare(call.size() - 4, 4, ".spi") == 0;
      EXPECT_TRUE(plugin ? CallsOf(call).empty() : log.Calls(call).empty()) << c.what << ": " << call << " was called";
    }
  }
}

// The counterpart of the 24-bit pictures above: at 8 bits or fewer PresentPicture converts the
// picture's colours into the caller's table.
TEST_F(ArcImageLoadTest, AnEightBitMemberFillsThePaletteTableWithItsColours) {
  // With all 256 colours used, no marked entry may survive, and the loop below can check the whole
  // table.
  const std::string picture = Picture("bits=8 colors=256");
  std::string archive = WriteArchive("pics.far", {{"", "sun.fak", picture}});
  ASSERT_EQ(dll.SetArcName(0, archive.c_str(), 0, 0), 0);
  EXPECT_EQ(Load("sun.fak"), 0);
  EXPECT_TRUE(ScreenShows(picture));
  for (uint32_t i = 0; i < 256; ++i) {
    // Packed as 0xRRGGBB to match TableColor: red 1, green 2 and blue 3 give 0x010203.
    const PaletteEntryRgb& entry = table.entries[i];
    ASSERT_EQ((uint32_t(entry.red) << 16) | (uint32_t(entry.green) << 8) | entry.blue, fake_picture::TableColor(i))
        << "entry " << i;
  }
}

TEST_F(ArcImageLoadTest, WithoutAReadableCurrentArchiveNothingIsAsked) {
  EXPECT_EQ(Load("sun.fak"), 13) << "no SetArcName yet";
  EXPECT_REASON("ArcImageLoad(\"sun.fak\"): no current archive (SetArcName)");

  std::string archive = WriteArchive("pics.far", {{"", "sun.fak", Picture()}});
  ASSERT_EQ(dll.SetArcName(0, archive.c_str(), 0, 0), 0);
  // Emptied after it became the current archive, which shows that the load reads the file anew and
  // does not use bytes kept by SetArcName.
  scratch.Write("pics.far", "");
  EXPECT_EQ(Load("sun.fak"), 7) << "an empty archive file";
  EXPECT_REASON("pics.far\" is empty");
  // A file that is gone gives 13, as having no current archive does; only the reason line tells
  // the two apart.
  DeleteFileA(archive.c_str());
  EXPECT_EQ(Load("sun.fak"), 13) << "the archive is gone";
  EXPECT_REASON("pics.far\" is neither in the data pack nor on disk");

  // The log is not cleared in this test, so this covers SetArcName as well as all three loads.
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(ScreenShows(""));
  EXPECT_TRUE(TableUntouched());
}

TEST_F(ArcImageLoadTest, DrawsAMemberOfAnArchiveInThePack) {
  // The pack starts 64 bytes into the host file, and the locator text below must give the same
  // offset.
  std::string host = scratch.Write(
      "host.bin", PackInHostFile(WritePack({{"pack.far", fake_archive::Write("accept=*", {{"", "sun.fak", Picture()}})}}),
                                 64));
  UsePlugins(DefaultPlugins(), PackLocatorText(host, 64));
  // The archive is named by its entry in the pack, without a path.
  ASSERT_EQ(dll.SetArcName(0, "pack.far", 0, 0), 0);
  EXPECT_EQ(Load("sun.fak"), 0);
  EXPECT_TRUE(ScreenShows(Picture()));
  EXPECT_NO_PLUGIN_LOADED();
}

// An archive whose memory cannot be had (2,000,000,000 bytes in a 32-bit
// process, sparse on disk) goes to the archive plug-in as its file and
// offset: listed and drawn, with only the member held in memory. The
// archives above, which fit, are handed over in memory (flags 0x1, 0x81,
// 0x101) as before.
TEST_F(ArcImageLoadTest, AnArchiveTooLargeForMemoryIsReadFromItsFile) {
  FakeArchiveMember sun{"pics\\", "sun.fak", Picture()};
  FakeArchiveMember huge{"", "huge.fak", Picture()};
  huge.getFileResult = 4;  // the plug-in has no memory for this member
  std::string archive = WriteArchive("large.far", {{"", "note.txt", "hello"}, huge, sun}, "accept=* missing=8");
  // Grown after writing, so the members keep their places at the start. The size is below 2^31
  // (2,147,483,648) and still fits a signed 32-bit number: it is the memory that fails, not the
  // arithmetic.
  ASSERT_TRUE(SetFileSize(archive, 2000000000u));
  ASSERT_EQ(dll.SetArcName(0, archive.c_str(), 0, 0), 0);

  int32_t count = -1;
  // The answer is minus the length of the longest name: "pics\sun.fak" has 12 characters, the
  // other two have 8. The count comes back through the pointer.
  EXPECT_EQ(dll.GetArcFiles(&count, "", 0, 0), -12);
  EXPECT_EQ(count, 3);
  TestVariable names(3, 4);
  ASSERT_EQ(dll.GetArcStr(names.record(), "", 0, 0), 0);
  EXPECT_EQ(names.Element(2), "pics\\sun.fak");
  for (const std::string& listing : log.Calls("GetArchiveInfo")) {
    EXPECT_EQ(Word(listing, "flags"), "0x0") << "file input";
    EXPECT_EQ(Word(listing, "length"), "0") << "the archive's offset in its file";
  }
  log.Clear();

  EXPECT_EQ(Load("PICS\\SUN.FAK"), 0);
  EXPECT_TRUE(ScreenShows(Picture()));
  EXPECT_NO_PLUGIN_LOADED();
  std::vector<std::string> found = log.Calls("GetFileInfo");
  ASSERT_EQ(found.size(), 1u);
  // The same lookup as 0x81 without the bit for memory; the length argument then carries the
  // archive's offset, 0 for an archive that is a file of its own.
  EXPECT_EQ(Word(found[0], "flags"), "0x80");
  EXPECT_EQ(Word(found[0], "length"), "0");
  std::vector<std::string> extracted = log.Calls("GetFile");
  ASSERT_EQ(extracted.size(), 1u);
  EXPECT_EQ(Word(extracted[0], "flags"), "0x100");
  // Not 0, because other members are stored ahead of this one. With input from memory the same
  // argument is a byte count.
  EXPECT_NE(Word(extracted[0], "length"), "0") << "the member's position in the file";
  EXPECT_EQ(Word(extracted[0], "extracted"), std::to_string(sun.content.size()));

  // The screen still shows the member just drawn, which would fail the check for a bare background
  // below.
  Reset();
  // A GetFile answer of 4 on file input becomes 7, unlike the failed extraction from memory above,
  // which gives 12.
  EXPECT_EQ(Load("huge.fak"), 7) << "a member too large for memory";
  EXPECT_REASON("arc.spi GetFile gave 4 (no memory) on the file itself");
  EXPECT_TRUE(ScreenShows(""));
  EXPECT_EQ(Load("none.fak"), 12);
  EXPECT_REASON("\"none.fak\" is not in the archive");
}

// The same for an archive in the data pack whose entry is too large for
// memory: the plug-in is given the pack's file and the entry's offset in it.
TEST_F(ArcImageLoadTest, AnArchiveInThePackTooLargeForMemoryIsReadFromThePacksFile) {
  std::string archive = fake_archive::Write("accept=*", {{"", "sun.fak", Picture()}});
  const uint32_t claimed = 2000000000u;  // the entry's size; the file is grown to hold it
  // The third value makes the pack's entry claim 2,000,000,000 bytes, though far fewer are
  // written.
  std::string host = scratch.Write("host.bin", PackInHostFile(WritePack({{"big.far", archive, claimed}}), 64));
  // The extra 4096 bytes make room for what precedes the entry in the host file, so that the
  // claimed size still ends inside it.
  ASSERT_TRUE(SetFileSize(host, uint64_t{claimed} + 4096));
  UsePlugins(DefaultPlugins(), PackLocatorText(host, 64));
  ASSERT_EQ(dll.SetArcName(0, "big.far", 0, 0), 0);
  int32_t count = -1;
  // Minus the length of the only name, "sun.fak".
  EXPECT_EQ(dll.GetArcFiles(&count, "", 0, 0), -7);
  EXPECT_EQ(count, 1);
  std::vector<std::string> listed = log.Calls("GetArchiveInfo");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(Word(listed[0], "flags"), "0x0");
  EXPECT_NE(Word(listed[0], "length"), "0") << "the entry's offset in the pack's file";
  EXPECT_EQ(Load("sun.fak"), 0);
  EXPECT_TRUE(ScreenShows(Picture()));
  EXPECT_NO_PLUGIN_LOADED();
  DeleteFileA(host.c_str());
}

// The size of a file of 4 GiB or more is read whole, not as its low 32
// bits: such a file gives 7 through every export that reads one, as a
// 3 GiB one does, and nothing is handed to a plug-in.
TEST_F(ArcImageLoadTest, FilesOf4GiBOrMoreGive7ThroughEveryExportThatReadsOne) {
  const uint64_t FourGiB = uint64_t{1} << 32;
  std::string picture = scratch.Write("big.fak", Picture());
  // The low 32 bits of this size are exactly the picture's own size, so a reader that cut the size
  // short would find a whole picture and draw it instead of giving 7.
  ASSERT_TRUE(SetFileSize(picture, FourGiB + Picture().size()));
  EXPECT_EQ(dll.ImageLoad(screen.record(), picture.c_str(), 0, &table), 7);
  EXPECT_REASON("big.fak\" has " + std::to_string(FourGiB + Picture().size()) +
                " bytes, more than a 32-bit process can hold");
  // 3,221,225,472 bytes fit in 32 bits, so this size gets past the first limit and fails for want
  // of memory, with a different reason line.
  ASSERT_TRUE(SetFileSize(picture, 3 * (FourGiB / 4)));
  EXPECT_EQ(dll.ImageLoad(screen.record(), picture.c_str(), 0, &table), 7) << "3 GiB";
  EXPECT_REASON("no memory for the 3221225472 bytes");

  std::string archive = WriteArchive("big.far", {{"", "sun.fak", Picture()}});
  // The same trap for archives: cut to 32 bits, the size would be that of the valid archive at the
  // file's start.
  ASSERT_TRUE(SetFileSize(archive, FourGiB + ReadWholeFile(archive).size()));
  // Succeeds all the same, as the size matters only once an export reads the archive.
  ASSERT_EQ(dll.SetArcName(0, archive.c_str(), 0, 0), 0);
  int32_t count = -1;
  EXPECT_EQ(dll.GetArcFiles(&count, "", 0, 0), 7);
  EXPECT_REASON("more than a 32-bit process can hold");
  // A failed listing must leave the caller's count as it was.
  EXPECT_EQ(count, -1);
  TestVariable names(1, 4);
  EXPECT_EQ(dll.GetArcStr(names.record(), "", 0, 0), 7);
  EXPECT_REASON("more than a 32-bit process can hold");
  EXPECT_EQ(Load("sun.fak"), 7);
  EXPECT_REASON("more than a 32-bit process can hold");
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(ScreenShows(""));
  DeleteFileA(picture.c_str());
  DeleteFileA(archive.c_str());
}

}  // namespace
