// tavrospi.exe through its subcommands, on the demo's files: title.png and
// badge.tga only in the pack host.dat at 1000, photo.bmp on disk, and
// samples.zip holding pictures\inside.jpg and notes.txt.
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "support/bench.h"
#include "support/pack_writer.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

#define EXPECT_CONTAINS(text, part) EXPECT_TRUE(Contains(text, part)) << "no \"" << (part) << "\" in:\n" << (text)

class CliTest : public ::testing::Test {
 protected:
  // An absolute path in the test's scratch folder, for the CLI's outputs.
  std::string Out(const std::string& name) const { return ProgramFolder() + (scratch / name); }

  const std::vector<SamplePicture> samples = MakeSamplePictures();
  const SamplePicture& Sample(const char* name) const { return *FindSample(samples, name); }
  ScratchFolder scratch;
};

TEST_F(CliTest, EveryCommandAnswersHelpWithItsUsage) {
  struct Case {
    const char* arguments;
    const char* usage;
  } cases[] = {
      {"--help", "usage: tavrospi COMMAND"},
      {"plugins --help", "usage: tavrospi plugins [--plugins DIR]"},
      {"draw --help", "usage: tavrospi draw FILE -o OUT.png"},
      {"list --help", "usage: tavrospi list ARCHIVE"},
      {"draw-member --help", "usage: tavrospi draw-member ARCHIVE MEMBER"},
      {"scene --help", "ITEM: --image X,Y FILE | --member X,Y ARCHIVE MEMBER"},
      {"pack --help", "tavrospi pack create OUT FILE..."},
      {"pack list --help", "usage: tavrospi pack list FILE[,OFFSET]"},
      {"pack create --help", "usage: tavrospi pack create OUT FILE... [--offset N]"},
  };
  for (const Case& c : cases) {
    CliRun run = RunCli(c.arguments);
    EXPECT_EQ(run.exitCode, 0u) << c.arguments;
    EXPECT_CONTAINS(run.out, c.usage);
    EXPECT_EQ(run.err, "") << c.arguments;
  }
}

TEST_F(CliTest, WrongArgumentsExitWithTwoAndSayWhat) {
  struct Case {
    const char* arguments;
    const char* complaint;
  } cases[] = {
      {"", "usage: tavrospi COMMAND"},
      {"paint photo.bmp", "unknown command paint"},
      {"draw photo.bmp", "give -o OUT.png"},
      {"draw -o x.png", "expected 1 name, got 0"},
      {"draw photo.bmp -o x.png --at 5", "--at takes X,Y"},
      {"draw photo.bmp -o x.png --size 0x10", "--size takes WxH"},
      {"draw photo.bmp -o x.png --bogus", "unknown option --bogus"},
      {"draw photo.bmp -o", "-o needs 1 value"},
      {"list", "expected 1 name, got 0"},
      {"draw-member samples.zip -o x.png", "expected 2 names, got 1"},
      {"scene -o x.png", "give at least one --image or --member"},
      {"scene -o x.png --member 1,1 samples.zip", "--member needs 3 values"},
      {"scene -o x.png --image here photo.bmp", "--image takes X,Y first"},
      {"plugins extra", "unexpected extra"},
      {"pack", "tavrospi pack list"},
      {"pack list", "give one FILE[,OFFSET]"},
      {"pack create out.dat", "give OUT and at least one FILE"},
      {"pack create out.dat photo.bmp --offset -5", "--offset takes a whole number"},
  };
  for (const Case& c : cases) {
    CliRun run = RunCli(c.arguments);
    EXPECT_EQ(run.exitCode, 2u) << c.arguments;
    EXPECT_CONTAINS(run.err, c.complaint);
  }
}

TEST_F(CliTest, PluginsShowsTheScanAndEachShippedPlugin) {
  CliRun run = RunCli("plugins");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_CONTAINS(run.out, "=  -3  image and archive plug-ins found");
  EXPECT_CONTAINS(run.out, "iftavimg.spi     image plug-in\r\n      Tavrospi image plug-in (stb_image)");
  EXPECT_CONTAINS(run.out, "axtavarc.spi     archive plug-in\r\n      Tavrospi archive plug-in (libarchive)");
  // Mode 2 gives the pattern as the plug-in has it, mode 3 without * and .
  EXPECT_CONTAINS(run.out, "format 1   JPEG                         *.jpg;*.jpeg;*.jpe;*.jfif    jpg;jpeg;jpe;jfif");
  EXPECT_CONTAINS(run.out, "format 0   ZIP archive                  *.zip;*.cbz                  zip;cbz");
  EXPECT_FALSE(Contains(run.out, "format 7")) << run.out;  // iftavimg has formats 0 to 6
}

TEST_F(CliTest, PluginsTellsAFileThatIsNoPluginFromThePlugins) {
  std::string folder = scratch.MakeFolder("mixed");
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "plugins\\iftavimg.spi").c_str(), (folder + "\\iftavimg.spi").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "plugins\\axtavarc.spi").c_str(), (folder + "\\axtavarc.spi").c_str(), FALSE));
  scratch.Write("mixed\\notes.spi", "not a library at all");
  scratch.MakeFolder("only");
  scratch.Write("only\\notes.spi", "not a library at all");

  CliRun mixed = RunCli("plugins --plugins " + ProgramFolder() + folder);
  EXPECT_EQ(mixed.exitCode, 0u) << mixed.err;
  EXPECT_CONTAINS(mixed.out, "3 *.spi files");
  EXPECT_CONTAINS(mixed.out, "notes.spi        not a plug-in");
  EXPECT_CONTAINS(mixed.out, "iftavimg.spi     image plug-in");
  EXPECT_CONTAINS(mixed.out, "axtavarc.spi     archive plug-in");

  CliRun only = RunCli("plugins --plugins " + ProgramFolder() + (scratch / "only"));
  EXPECT_EQ(only.exitCode, 0u) << only.err;
  EXPECT_CONTAINS(only.out, "=   0  the folder holds *.spi files, but none is an image or archive plug-in");
  EXPECT_CONTAINS(only.out, "notes.spi        not a plug-in");

  CliRun missing = RunCli("plugins --plugins " + ProgramFolder() + (scratch / "missing"));
  EXPECT_EQ(missing.exitCode, 1u);
  EXPECT_CONTAINS(missing.err, "SpiInit answered 12: the folder is missing");
}

// One picture per screen, from the pack, from disk and from the archive.
TEST_F(CliTest, DrawAndDrawMemberPutThePictureAtItsPlace) {
  struct Case {
    std::string arguments;
    const char* picture;
    int x, y, width, height;
    bool paletteMode;
  } cases[] = {
      {"draw photo.bmp --at 10,20 --size 300x200", "photo.bmp", 10, 20, 300, 200, false},
      {"draw title.png --pack host.dat,1000 --at 40,8 --size 320x160", "title.png", 40, 8, 320, 160, false},
      {"draw photo.bmp --at -20,-10 --size 100x60", "photo.bmp", -20, -10, 100, 60, false},  // cut at the edges
      {"draw-member samples.zip pictures\\inside.jpg --at 5,6 --size 220x150", "inside.jpg", 5, 6, 220, 150, false},
      {"draw-member samples.zip PICTURES\\INSIDE.JPG --size 200x130", "inside.jpg", 0, 0, 200, 130, false},
      {"draw badge.tga --pack host.dat,1000 --palette --at 3,4 --size 200x130", "badge.tga", 3, 4, 200, 130, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string out = Out("draw" + std::to_string(index++) + ".png");
    CliRun run = RunCli(c.arguments + " -o " + out);
    ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
    EXPECT_CONTAINS(run.out, "=   0  drawn");
    Png screen;
    ASSERT_TRUE(ReadPng(out, screen));
    EXPECT_EQ(screen.width, c.width);
    EXPECT_EQ(screen.height, c.height);
    SamplePicture expected = DecodedSample(Sample(c.picture));
    EXPECT_EQ(CompareDrawn(screen, expected, c.x, c.y, expected.lossy ? 3 : 0), "");
    // A palette-mode screen's background takes the picture's colour 0.
    if (!c.paletteMode) {
      EXPECT_EQ(CheckBlackOutside(screen, {{&expected, c.x, c.y}}), "");
    }
  }
}

TEST_F(CliTest, SceneDrawsTheDemosPicturesOntoOneScreen) {
  std::string out = Out("scene.png");
  CliRun run = RunCli("scene -o " + out +
                      " --size 640x360 --pack host.dat,1000 --image 24,24 title.png --image 224,116 photo.bmp"
                      " --member 424,208 samples.zip pictures\\inside.jpg --image 24,220 badge.tga");
  ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_CONTAINS(run.out, "24,24       pack                   title.png                  0  drawn");
  EXPECT_CONTAINS(run.out, "224,116     disk                   photo.bmp                  0  drawn");
  EXPECT_CONTAINS(run.out, "424,208     samples.zip (disk)     pictures\\inside.jpg        0  drawn");
  EXPECT_CONTAINS(run.out, "24,220      pack                   badge.tga                  0  drawn");
  EXPECT_CONTAINS(run.out, "(640x360, 24-bit screen)");

  Png screen;
  ASSERT_TRUE(ReadPng(out, screen));
  SamplePicture jpeg = DecodedSample(Sample("inside.jpg"));
  std::vector<Placed> placed = {{&Sample("title.png"), 24, 24},
                                {&Sample("photo.bmp"), 224, 116},
                                {&jpeg, 424, 208},
                                {&Sample("badge.tga"), 24, 220}};
  for (const Placed& p : placed)
    EXPECT_EQ(CompareDrawn(screen, *p.picture, p.x, p.y, p.picture->lossy ? 3 : 0), "");
  EXPECT_EQ(CheckBlackOutside(screen, placed), "");
}

TEST_F(CliTest, SceneDrawsWhatItCanAndExitsWithOneWhenAPictureFails) {
  std::string out = Out("partial.png");
  CliRun run = RunCli("scene -o " + out + " --size 300x200 --image 0,0 missing.png --image 50,40 photo.bmp");
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_CONTAINS(run.out, "nowhere                missing.png                ImageLoad: 13  not in the pack or on disk");
  EXPECT_CONTAINS(run.err, "1 of 2 pictures were not drawn");
  Png screen;
  ASSERT_TRUE(ReadPng(out, screen));
  EXPECT_EQ(CompareDrawn(screen, Sample("photo.bmp"), 50, 40), "");
}

// Each failing answer is printed in words, with exit code 1 and no PNG.
TEST_F(CliTest, ExportFailuresArePrintedInWords) {
  scratch.Write("empty.png", "");
  scratch.Write("empty.zip", "");
  std::string empty = ProgramFolder() + (scratch / "empty.png");
  std::string emptyZip = ProgramFolder() + (scratch / "empty.zip");
  struct Case {
    std::string arguments;
    const char* answer;
  } cases[] = {
      {"draw nothere.png", "ImageLoad answered 13: not in the pack or on disk"},
      {"draw title.png", "ImageLoad answered 13: not in the pack or on disk"},  // only in the pack
      {"draw samples.zip", "ImageLoad answered -1: no plug-in accepts the file"},
      {"draw " + empty, "ImageLoad answered 7: the file's memory cannot be had"},
      {"draw photo.bmp --use nosuch.spi", "SetSpiName answered 12: not a file in the plug-in folder"},
      {"draw photo.bmp --use axtavarc.spi", "SetSpiName answered -1: not an image plug-in that the scan listed"},
      {"draw photo.bmp --plugins nofolder", "SpiInit answered 12: the folder is missing"},
      {"draw-member nothere.zip inside.jpg", "SetArcName answered 13: not in the pack or on disk"},
      {"draw-member samples.zip missing.jpg", "ArcImageLoad answered 12: a plug-in cannot be used, does not find the member"},
      {"draw-member samples.zip notes.txt", "ArcImageLoad answered -1: no plug-in accepts the file"},
      {"draw-member photo.bmp inside.jpg", "ArcImageLoad answered -1: no plug-in accepts the file"},
      {"list nothere.zip", "SetArcName answered 13: not in the pack or on disk"},
      {"list photo.bmp", "GetArcFiles answered 0: no plug-in accepts the file; the count was not written"},
      {"list " + emptyZip, "GetArcFiles answered 7: the file's memory cannot be had"},
  };
  int index = 0;
  for (const Case& c : cases) {
    std::string out = Out("failed" + std::to_string(index++) + ".png");
    bool draws = c.arguments.compare(0, 4, "list") != 0;
    CliRun run = RunCli(c.arguments + (draws ? " -o " + out : ""));
    EXPECT_EQ(run.exitCode, 1u) << c.arguments << "\n" << run.out << run.err;
    EXPECT_CONTAINS(run.err, c.answer);
    EXPECT_FALSE(FileExists(out)) << c.arguments;
  }
}

TEST_F(CliTest, ListPrintsTheMembersAsGetArcStrGivesThem) {
  CliRun run = RunCli("list samples.zip");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_CONTAINS(run.out, "GetArcFiles(&count, \"\")                      = -19");
  EXPECT_CONTAINS(run.out, "2 members, the longest name 19 bytes");
  EXPECT_CONTAINS(run.out, "  pictures\\inside.jpg\r\n  notes.txt\r\n");
}

TEST_F(CliTest, AnArchiveInThePackIsListedAndDrawnFromThePack) {
  // The archive is stored in a pack under a name that no file on disk has.
  scratch.MakeFolder("in");
  ASSERT_TRUE(CopyFileA((DemoFiles() + "samples.zip").c_str(), (scratch / "in\\Packed.ZIP").c_str(), FALSE));
  std::string here = ProgramFolder() + scratch.path();
  CliRun created = RunCli("pack create arc.dat in\\Packed.ZIP --offset 64", here);
  ASSERT_EQ(created.exitCode, 0u) << created.err;
  EXPECT_CONTAINS(created.out, "locator arc.dat,64");
  ASSERT_TRUE(DeleteFileA((scratch / "in\\Packed.ZIP").c_str()));

  CliRun listed = RunCli("list packed.zip --pack arc.dat,64", here);
  EXPECT_EQ(listed.exitCode, 0u) << listed.out << listed.err;
  EXPECT_CONTAINS(listed.out, "  pictures\\inside.jpg\r\n");
  CliRun drawn = RunCli("draw-member packed.zip pictures\\inside.jpg --pack arc.dat,64 -o member.png", here);
  EXPECT_EQ(drawn.exitCode, 0u) << drawn.out << drawn.err;
  Png screen;
  ASSERT_TRUE(ReadPng(scratch / "member.png", screen));
  EXPECT_EQ(CompareDrawn(screen, DecodedSample(Sample("inside.jpg")), 0, 0, 3), "");
}

TEST_F(CliTest, PackListShowsTheDemosPack) {
  CliRun run = RunCli("pack list host.dat,1000");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_CONTAINS(run.out, "DPMX pack in host.dat at offset 1000: 2 entries, data area at pack byte 80");
  size_t titleSize = EncodeSample(Sample("title.png")).size();
  size_t badgeSize = EncodeSample(Sample("badge.tga")).size();
  char title[80], badge[80];
  std::snprintf(title, sizeof title, "  %-24s %10u %10u", "title.png", 0u, unsigned(titleSize));
  std::snprintf(badge, sizeof badge, "  %-24s %10u %10u", "badge.tga", unsigned(titleSize), unsigned(badgeSize));
  EXPECT_CONTAINS(run.out, title);
  EXPECT_CONTAINS(run.out, badge);

  struct Case {
    const char* arguments;
    DWORD exitCode;
    const char* complaint;
  } failures[] = {
      {"pack list host.dat", 1, "no DPMX pack at host.dat: the bytes there do not start with \"DPMX\""},
      {"pack list host.dat,999999", 1, "the file ends before a 16-byte header"},
      {"pack list host.dat,99999999999", 2, "is negative or above 2147483647"},
      {"pack list host.dat,-1000", 2, "is negative or above 2147483647"},
      {"pack list nothere.dat,0", 3, "cannot open the file of nothere.dat,0"},
  };
  for (const Case& c : failures) {
    CliRun failed = RunCli(c.arguments);
    EXPECT_EQ(failed.exitCode, c.exitCode) << c.arguments;
    EXPECT_CONTAINS(failed.err, c.complaint);
  }
}

TEST_F(CliTest, PackListWarnsOfMembersThatTheDllCannotRead) {
  std::string pack = WritePack({{"Upper.PNG", "1234"}, {"cut.bmp", "12", 999}});
  scratch.Write("odd.dat", PackInHostFile(pack, 10));
  CliRun run = RunCli("pack list odd.dat,10", ProgramFolder() + scratch.path());
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_CONTAINS(run.out, "Upper.PNG                         0          4  (upper case: the DLL does not read this member)");
  EXPECT_CONTAINS(run.out, "cut.bmp                           4        999  (runs past the end of the file)");
}

TEST_F(CliTest, PackCreateStoresLowerCaseNamesAtTheOffset) {
  scratch.MakeFolder("in");
  scratch.Write("in\\Photo.BMP", "photo bytes");
  scratch.Write("in\\b.txt", "second");
  std::string here = ProgramFolder() + scratch.path();
  CliRun run = RunCli("pack create made.dat in\\Photo.BMP in\\b.txt --offset 7", here);
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_CONTAINS(run.out, "wrote made.dat: a DPMX pack of 2 members at offset 7 (locator made.dat,7)");
  EXPECT_EQ(ReadWholeFile(scratch / "made.dat"),
            PackInHostFile(WritePack({{"photo.bmp", "photo bytes"}, {"b.txt", "second"}}), 7));

  struct Case {
    const char* arguments;
    DWORD exitCode;
    const char* complaint;
  } failures[] = {
      {"pack create bad.dat in\\Photo.BMP in\\b.txt in\\PHOTO.bmp", 2, "two files are named \"photo.bmp\""},
      {"pack create bad.dat in\\nothere.png", 3, "cannot read in\\nothere.png"},
  };
  for (const Case& c : failures) {
    CliRun failed = RunCli(c.arguments, here);
    EXPECT_EQ(failed.exitCode, c.exitCode) << c.arguments;
    EXPECT_CONTAINS(failed.err, c.complaint);
    EXPECT_FALSE(FileExists(scratch / "bad.dat")) << c.arguments;
  }
}

TEST_F(CliTest, PackCreateRefusesANameLongerThanAnEntryHolds) {
  scratch.MakeFolder("in");
  const std::string tooLong = std::string(20, 'n') + ".png";  // 24 bytes: one more than an entry holds
  const std::string fits = std::string(19, 'n') + ".png";
  scratch.Write("in\\" + tooLong, "x");
  scratch.Write("in\\" + fits, "x");
  std::string here = ProgramFolder() + scratch.path();
  CliRun refused = RunCli("pack create long.dat in\\" + tooLong, here);
  EXPECT_EQ(refused.exitCode, 2u);
  EXPECT_CONTAINS(refused.err, "the name \"" + tooLong + "\" does not fit a pack entry (1 to 23 bytes)");
  EXPECT_FALSE(FileExists(scratch / "long.dat"));
  CliRun written = RunCli("pack create long.dat in\\" + fits, here);
  EXPECT_EQ(written.exitCode, 0u) << written.err;
  EXPECT_CONTAINS(written.out, fits);
}

TEST_F(CliTest, WithoutTheDllBesideItTheCliExitsWithThree) {
  std::string folder = scratch.MakeFolder("alone");
  std::string lonely = ProgramFolder() + folder + "\\tavrospi.exe";
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "tavrospi.exe").c_str(), lonely.c_str(), FALSE));
  CliRun run = RunCli("draw photo.bmp -o " + Out("never.png"), DemoFiles(), lonely);
  EXPECT_EQ(run.exitCode, 3u);
  EXPECT_CONTAINS(run.err, "cannot load");
  EXPECT_CONTAINS(run.err, "it must lie beside tavrospi.exe");
}

}  // namespace
