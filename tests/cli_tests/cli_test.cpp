// tavrospi.exe through its subcommands, on the demo's files: title.png and
// badge.tga only in the pack host.dat at 1000, photo.bmp on disk,
// samples.zip holding pictures\inside.jpg and notes.txt, and one.zip
// holding notes.txt alone.
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "stb_image_write.h"
#include "support/bench.h"
#include "tools/pack_writer.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Prints the whole text when the part is missing. Both arguments are evaluated a second time for
// that message, so they should have no side effects.
#define EXPECT_CONTAINS(text, part) EXPECT_TRUE(Contains(text, part)) << "no \"" << (part) << "\" in:\n" << (text)

// The temporary files "tvr*.tmp" that TAVROSPI_TRACE names in a CLI run.
int TraceFilesLeft() {
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  // Windows returns the temporary folder with a backslash at its end, so the pattern is joined to
  // it directly. All matches count, whichever program made them, so a caller that expects 0 needs
  // a folder without older ones.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((std::string(temp) + "tvr*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  // FindFirstFileA has already delivered the first match, so counting comes before asking for the
  // next.
  do ++count;
  while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}

// The shipped archive plug-in: the ax*.spi file of bin\plugins.
std::string ArchivePlugin() {
  // Takes the first match and returns the bare file name, as --use and the plug-in table have it.
  // Without a match the made-up name turns up in the failing test's message instead of an empty
  // string.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((ProgramFolder() + "plugins\\ax*.spi").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return "no-archive-plugin.spi";
  FindClose(search);
  return found.cFileName;
}

// GoogleTest builds a new fixture object for each test, so every test has its own samples and
// scratch folder. Scratch paths are relative to the program folder, while the CLI mostly runs in
// the demo's folder; that is why Out puts ProgramFolder() in front.
class CliTest : public ::testing::Test {
 protected:
  // An absolute path in the test's scratch folder, for the CLI's outputs.
  std::string Out(const std::string& name) const { return ProgramFolder() + (scratch / name); }

  const std::vector<SamplePicture> samples = MakeSamplePictures();
  // Returns a reference into `samples`, valid as long as the fixture. The name must be one that
  // MakeSamplePictures makes, as the pointer found is followed without a test.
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
      {"draw --help", "usage: tavrospi draw FILE [-o OUT.png]"},
      {"info --help", "usage: tavrospi info FILE"},
      {"list --help", "usage: tavrospi list ARCHIVE [--names]"},
      {"draw-member --help", "usage: tavrospi draw-member ARCHIVE MEMBER"},
      {"scene --help", "ITEM: --image X,Y FILE | --member X,Y ARCHIVE MEMBER"},
      {"pack --help", "tavrospi pack create OUT FILE..."},
      {"pack list --help", "usage: tavrospi pack list FILE[,OFFSET]"},
      {"pack create --help", "usage: tavrospi pack create OUT FILE... [--offset N] [--force]"},
      {"pack append --help", "usage: tavrospi pack append HOSTFILE FILE..."},
      {"extract --help", "usage: tavrospi extract ARCHIVE MEMBER [-o FILE]"},
  };
  for (const Case& c : cases) {
    CliRun run = RunCli(c.arguments);
    EXPECT_EQ(run.exitCode, 0u) << c.arguments;
    EXPECT_CONTAINS(run.out, c.usage);
    // Help that was asked for is a normal answer: it goes to standard output with exit code 0. The
    // same usage text goes to standard error with exit code 2 when the arguments are wrong.
    EXPECT_EQ(run.err, "") << c.arguments;
  }
  // Each help lists what its command does: no --use for a listing, no
  // file written by info or list, the largest screen for draw.
  const struct {
    const char* arguments;
    const char* absent;
  } absences[] = {
      {"list --help", "--use"}, {"extract --help", "--use"}, {"list --help", "cannot be written"},
      {"info --help", "cannot be written"}, {"info --help", "--size"},
  };
  for (const auto& a : absences) EXPECT_FALSE(Contains(RunCli(a.arguments).out, a.absent)) << a.arguments;
  // Both examples in the help reach the limit exactly: 8192 * 8192 and 32768 * 2048 are 67108864.
  EXPECT_CONTAINS(RunCli("draw --help").out, "67108864 pixels (8192x8192, 32768x2048)");
  EXPECT_CONTAINS(RunCli("info --help").out, "--use PLUGIN");
}

// extract writes what bsdtar -xO writes (extract_references.sh) for a
// member of each archive format, to a file or to standard output.
TEST_F(CliTest, ExtractGivesTheBytesThatBsdtarGives) {
  const struct {
    const char* archive;
    const char* member;
  } cases[] = {
      {"deflated.zip", "pics\\colour.png"}, {"stored.zip", "PICS\\FEW.GIF"}, {"solid.7z", "pics\\colour.png"},
      {"small.lzh", "pics\\colour.png"},    {"small.cab", "pics\\colour.png"}, {"small.tar", "pics\\colour.png"},
      {"small.tar.gz", "pics\\colour.png"}, {"small.tar.xz", "pics\\colour.png"}, {"small.iso", "pics\\colour.png"},
      {"test_read_format_rar.rar", "testdir\\test.txt"}, {"test_read_format_rar5_compressed.rar", "test.bin"},
  };
  // A reference is named after its archive with ".member" added, such as solid.7z.member, so there
  // is one member to compare for each archive.
  const std::string archives = ProgramFolder() + "archives\\", references = ProgramFolder() + "extract_references\\";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    std::string expected = ReadWholeFile(references + c.archive + ".member");
    // An empty reference would also equal an empty output, so a missing one must stop the test.
    ASSERT_FALSE(expected.empty()) << "extract_references.sh runs before this test";
    std::string out = Out(std::string(c.archive) + ".out");
    CliRun run = RunCli("extract " + archives + c.archive + " " + c.member + " -o " + out);
    EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
    EXPECT_EQ(ReadWholeFile(out), expected);
  }
  // Without -o the member itself goes to standard output. The lines about the calls then move to
  // standard error, or they would be mixed into the member's bytes.
  CliRun piped = RunCli("extract " + archives + "solid.7z pics\\colour.png");
  EXPECT_EQ(piped.exitCode, 0u) << piped.err;
  EXPECT_EQ(piped.out, ReadWholeFile(references + "solid.7z.member")) << "the bytes alone on standard output";
  EXPECT_CONTAINS(piped.err, "SetArcName(");

  // A name in kanji: whole under code page 932; under a code page without
  // kanji its characters would be lost, and the CLI says so.
  const std::wstring kanji = L"extract " + std::wstring(archives.begin(), archives.end()) + L"unicodepath.zip \u5199\u771f.png";
  CliRun japanese = RunCliWide(kanji);
  if (GetACP() == 932) {
    EXPECT_EQ(japanese.exitCode, 0u) << japanese.err;
    EXPECT_EQ(japanese.out, ReadWholeFile(references + "unicodepath.zip.member"));
  } else {
    // 2 is the exit code for wrong arguments: the name cannot be expressed for the DLL, so the CLI
    // refuses it instead of searching for a damaged one.
    EXPECT_EQ(japanese.exitCode, 2u);
    EXPECT_CONTAINS(japanese.err, "are lost: the ANSI code page " + std::to_string(GetACP()) + " has no such");
  }
}

// Messages that name the cause: a member the archive lacks, an output
// folder that is not there, an archive that is a folder.
TEST_F(CliTest, ExtractAndDrawSayWhyTheyCannot) {
  // The exit codes tell the kinds of failure apart: 1 when the archive or the member does not
  // answer the request, 3 when an output file cannot be written.
  const struct {
    std::string arguments;
    DWORD exitCode;
    std::string message;
  } cases[] = {
      {"extract samples.zip missing.jpg", 1, "tavrospi extract: missing.jpg is not in the archive"},
      {"extract samples.zip notes.txt -o nofolder\\notes.txt", 3, "the folder nofolder\\ does not exist"},
      {"draw photo.bmp -o nofolder\\x.png", 3, "cannot write nofolder\\x.png: the folder nofolder\\ does not exist"},
      {"extract " + ProgramFolder() + scratch.MakeFolder("afolder") + " notes.txt", 1, "afolder\" is a folder, not a file"},
  };
  for (const auto& c : cases) {
    CliRun run = RunCli(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.err;
    EXPECT_CONTAINS(run.err, c.message);
  }
  std::string notes = Out("notes.txt");
  // Asks for notes.txt in capitals, so this also covers that member names are matched without
  // regard to case.
  CliRun written = RunCli("extract samples.zip NOTES.TXT -o " + notes);
  EXPECT_EQ(written.exitCode, 0u) << written.err;
  EXPECT_CONTAINS(written.out, "wrote " + notes);
  EXPECT_FALSE(ReadWholeFile(notes).empty());
}

TEST_F(CliTest, WrongArgumentsExitWithTwoAndSayWhat) {
  // These run in the demo's folder, where photo.bmp exists, so the complaint is about the
  // arguments and not about a missing file. 16384x16384 keeps each side within 32768 but has
  // 268435456 pixels, four times the limit. In "pack create photo.bmp title.png" the first name is
  // the output, and the refusal to overwrite comes although title.png is not on disk.
  struct Case {
    const char* arguments;
    const char* complaint;
  } cases[] = {
      {"", "usage: tavrospi COMMAND"},
      {"paint photo.bmp", "unknown command paint"},
      {"draw -o x.png", "expected 1 name, got 0"},
      {"draw photo.bmp -o x.png --at 5", "--at takes X,Y"},
      {"draw photo.bmp -o x.png --size 0x10", "--size takes WxH: W and H from 1 to 32768"},
      {"draw photo.bmp -o x.png --size 16384x16384", "W x H at most 67108864 pixels"},
      {"draw photo.bmp -o x.jpg", "-o writes a PNG file: give a name ending in .png, not x.jpg"},
      {"list samples.zip --use iftavimg.spi", "unknown option --use"},
      {"extract samples.zip", "expected 2 names, got 1"},
      {"info", "expected 1 or 2 names, got 0"},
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
      {"pack create photo.bmp title.png", "photo.bmp exists; give --force to overwrite it"},
      {"pack append host.dat", "give HOSTFILE and at least one FILE"},
  };
  for (const Case& c : cases) {
    CliRun run = RunCli(c.arguments);
    // All of these end with 2, the code kept apart from 1 for a request that failed and 3 for
    // files that cannot be opened or written.
    EXPECT_EQ(run.exitCode, 2u) << c.arguments;
    EXPECT_CONTAINS(run.err, c.complaint);
  }
}

TEST_F(CliTest, PluginsShowsTheScanAndEachShippedPlugin) {
  CliRun run = RunCli("plugins");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  // -3 is SpiInit's answer when both kinds of plug-in are found. The tests below show the others:
  // -1 for image plug-ins alone, 0 for none, and 12 for a folder that does not exist.
  EXPECT_CONTAINS(run.out, "=  -3  image and archive plug-ins found");
  EXPECT_CONTAINS(run.out,
                  "iftavimg.spi  image plug-in\n      Tavrospi image plug-in (libjpeg-turbo, libpng, giflib, libwebp, "
                  "libheif, libde265, dav1d, libjxl)");
  EXPECT_CONTAINS(run.out, ArchivePlugin() + "  archive plug-in\n      Tavrospi archive plug-in (libarchive)");
  // Mode 2 gives the pattern as the plug-in has it, mode 3 without * and .
  EXPECT_CONTAINS(run.out, "format 1   JPEG                         *.jpg;*.jpeg;*.jpe;*.jfif    jpg;jpeg;jpe;jfif");
  EXPECT_CONTAINS(run.out, "format 4   WebP                         *.webp                       webp");
  EXPECT_CONTAINS(run.out, "*.zip");
  EXPECT_CONTAINS(run.out, "format 10  JPEG XL (first frame)        *.jxl                        jxl");
  EXPECT_FALSE(Contains(run.out, "format 11")) << run.out;  // iftavimg has formats 0 to 10
}

TEST_F(CliTest, PluginsTellsAFileThatIsNoPluginFromThePlugins) {
  // MakeFolder gives a path that this process can use as it is. The CLI runs in another folder, so
  // ProgramFolder() goes in front when the path is passed to it.
  std::string folder = scratch.MakeFolder("mixed");
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "plugins\\iftavimg.spi").c_str(), (folder + "\\iftavimg.spi").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "plugins\\" + ArchivePlugin()).c_str(), (folder + "\\" + ArchivePlugin()).c_str(),
                        FALSE));
  // The extension alone makes the file part of the scan; its content is plain text that Windows
  // cannot load as a library.
  scratch.Write("mixed\\notes.spi", "not a library at all");
  scratch.MakeFolder("only");
  scratch.Write("only\\notes.spi", "not a library at all");

  CliRun mixed = RunCli("plugins --plugins " + ProgramFolder() + folder);
  // One unusable file among good ones is reported in the table but does not turn the scan into a
  // failure.
  EXPECT_EQ(mixed.exitCode, 0u) << mixed.err;
  EXPECT_CONTAINS(mixed.out, "3 *.spi files");
  // The name column is as wide as its longest entry plus two spaces: iftavimg.spi has 12
  // characters, so the 9 of notes.spi are followed by five spaces.
  EXPECT_CONTAINS(mixed.out, "notes.spi     not a plug-in");
  EXPECT_CONTAINS(mixed.out, "iftavimg.spi  image plug-in");
  EXPECT_CONTAINS(mixed.out, ArchivePlugin() + "  archive plug-in");

  CliRun only = RunCli("plugins --plugins " + ProgramFolder() + (scratch / "only"));
  // A folder without any plug-in is still a valid answer with exit code 0. Only the folder that
  // does not exist, further down, gives 1.
  EXPECT_EQ(only.exitCode, 0u) << only.err;
  EXPECT_CONTAINS(only.out, "=   0  the folder holds *.spi files, but none is an image or archive plug-in");
  EXPECT_CONTAINS(only.out, "  notes.spi  not a plug-in") << "the column is as wide as its one name";

  CliRun missing = RunCli("plugins --plugins " + ProgramFolder() + (scratch / "missing"));
  EXPECT_EQ(missing.exitCode, 1u);
  EXPECT_CONTAINS(missing.err, "SpiInit answered 12: the plug-in folder \"");
  EXPECT_CONTAINS(missing.err, "\" does not exist or is no folder");
}

// One picture per screen, from the pack, from disk and from the archive.
TEST_F(CliTest, DrawAndDrawMemberPutThePictureAtItsPlace) {
  struct Case {
    std::string arguments;
    const char* picture;
    // The picture's top-left corner, which may be negative, and the size that the saved screen
    // must have.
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
  // Gives each case an output file of its own, so a run that saves nothing cannot pass on the
  // picture of the case before.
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
    // For inside.jpg the expected pixels are those of the encoded file decoded again; the other
    // samples are compared as they were made.
    SamplePicture expected = DecodedSample(Sample(c.picture));
    // The JPEG may differ by up to 3 in each channel, the other formats by nothing. At -20,-10 on
    // a 100x60 screen, columns 20 to 119 and rows 10 to 69 of photo.bmp are compared.
    EXPECT_EQ(CompareDrawn(screen, expected, c.x, c.y, expected.lossy ? 3 : 0), "");
    // A palette-mode screen's background takes the picture's colour 0.
    if (!c.paletteMode) {
      EXPECT_EQ(CheckBlackOutside(screen, {{&expected, c.x, c.y}}), "");
    }
  }
}

TEST_F(CliTest, SceneDrawsTheDemosPicturesOntoOneScreen) {
  std::string out = Out("scene.png");
  // The items mix the three sources in one command: two pictures from the pack, one from disk and
  // one archive member. The table must name the source of each.
  CliRun run = RunCli("scene -o " + out +
                      " --size 640x360 --pack host.dat,1000 --image 24,24 title.png --image 224,116 photo.bmp"
                      " --member 424,208 samples.zip pictures\\inside.jpg --image 24,220 badge.tga");
  ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_CONTAINS(run.out, "24,24    pack                title.png            0  drawn");
  EXPECT_CONTAINS(run.out, "224,116  disk                photo.bmp            0  drawn");
  EXPECT_CONTAINS(run.out, "424,208  samples.zip (disk)  pictures\\inside.jpg  0  drawn");
  EXPECT_CONTAINS(run.out, "24,220   pack                badge.tga            0  drawn");
  EXPECT_CONTAINS(run.out, "(640x360, 24-bit screen)");

  Png screen;
  ASSERT_TRUE(ReadPng(out, screen));
  // Kept in a variable because Placed holds pointers: the decoded picture has to outlive the two
  // checks below.
  SamplePicture jpeg = DecodedSample(Sample("inside.jpg"));
  // The places must not overlap, since each picture is expected whole. inside.jpg, the one
  // farthest right, is 192x128 and ends at 616,336, inside the 640x360 screen.
  std::vector<Placed> placed = {{&Sample("title.png"), 24, 24},
                                {&Sample("photo.bmp"), 224, 116},
                                {&jpeg, 424, 208},
                                {&Sample("badge.tga"), 24, 220}};
  for (const Placed& p : placed)
    EXPECT_EQ(CompareDrawn(screen, *p.picture, p.x, p.y, p.picture->lossy ? 3 : 0), "");
  // Runs once with all four rectangles, because a pixel of one picture would count as a stray one
  // if another picture were checked alone.
  EXPECT_EQ(CheckBlackOutside(screen, placed), "");
}

TEST_F(CliTest, SceneDrawsWhatItCanAndExitsWithOneWhenAPictureFails) {
  std::string out = Out("partial.png");
  CliRun run = RunCli("scene -o " + out + " --size 300x200 --image 0,0 missing.png --image 50,40 photo.bmp");
  // A failed picture makes the exit code 1 but does not stop the scene: the later picture is drawn
  // and the PNG is saved, as the end of the test checks.
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_CONTAINS(run.out, "0,0    nowhere  missing.png  ImageLoad: 13  \"missing.png\" is neither");
  // The heading follows the same widths as the rows: "at" is padded to the length of "50,40", and
  // "from" to that of "nowhere".
  EXPECT_CONTAINS(run.out, "  at     from     picture      result\n") << "each column as wide as its longest entry";
  EXPECT_CONTAINS(run.err, "1 of 2 pictures were not drawn");
  Png screen;
  ASSERT_TRUE(ReadPng(out, screen));
  EXPECT_EQ(CompareDrawn(screen, Sample("photo.bmp"), 50, 40), "");
}

// Each failing answer is printed with its cause, exit code 1 and no PNG:
// for 7, 12 and 13 the reason that Tavrospi.dll wrote shows under the call
// and names the cause in the failure message.
TEST_F(CliTest, ExportFailuresNameTheirCause) {
  // An empty file gets an answer of its own, 7, before any plug-in is asked; the samples contain
  // none, so two are made here.
  scratch.Write("empty.png", "");
  scratch.Write("empty.zip", "");
  std::string empty = ProgramFolder() + (scratch / "empty.png");
  std::string emptyZip = ProgramFolder() + (scratch / "empty.zip");
  std::string pluginFolder = ProgramFolder() + "plugins\\";
  // The relative "nofolder" is resolved against the CLI's working folder, and the message shows
  // the full path with a closing backslash.
  std::string noFolder = DemoFiles() + "nofolder\\";
  // An answer above 0 is an error with a reason from the DLL. The answers 0 and -1 only say that
  // no plug-in fits, so they come without a reason line and the CLI words the explanation itself.
  struct Case {
    std::string arguments;
    std::string answer;      // in the failure message on stderr
    std::string reasonLine;  // under the call on stdout; empty: none (a status, not an error)
  } cases[] = {
      {"draw nothere.png", "ImageLoad answered 13: \"nothere.png\" is neither in the data pack nor on disk",
       "    Tavrospi: ImageLoad(\"nothere.png\"): \"nothere.png\" is neither in the data pack nor on disk"},
      // Only in the pack, which is not given.
      {"draw title.png", "ImageLoad answered 13: \"title.png\" is neither in the data pack nor on disk",
       "    Tavrospi: ImageLoad(\"title.png\"): "},
      {"draw samples.zip", "ImageLoad answered -1: no plug-in accepts the file", ""},
      {"draw " + empty, "ImageLoad answered 7: \"" + empty + "\" is empty", "    Tavrospi: ImageLoad(\""},
      {"draw photo.bmp --use nosuch.spi",
       "SetSpiName answered 12: no such file in the plug-in folder \"" + pluginFolder + "\"",
       "    Tavrospi: SetSpiName(\"nosuch.spi\"): no such file"},
      {"draw photo.bmp --use " + ArchivePlugin(), "SetSpiName answered -1: not an image plug-in that the scan listed", ""},
      {"draw photo.bmp --plugins nofolder",
       "SpiInit answered 12: the plug-in folder \"" + noFolder + "\" does not exist or is no folder",
       "    Tavrospi: SpiInit(\"nofolder\"): the plug-in folder"},
      {"draw-member nothere.zip inside.jpg",
       "SetArcName answered 13: \"nothere.zip\" is neither in the data pack nor on disk",
       "    Tavrospi: SetArcName(\"nothere.zip\"): "},
      {"draw-member samples.zip missing.jpg",
       "ArcImageLoad answered 12: \"missing.jpg\" is not in the archive \"samples.zip\"",
       "    Tavrospi: ArcImageLoad(\"missing.jpg\"): \"missing.jpg\" is not in the archive"},
      {"draw-member samples.zip notes.txt", "ArcImageLoad answered -1: no plug-in accepts the file", ""},
      {"draw-member photo.bmp inside.jpg", "ArcImageLoad answered -1: no plug-in accepts the file", ""},
      {"list nothere.zip", "SetArcName answered 13: \"nothere.zip\" is neither in the data pack nor on disk",
       "    Tavrospi: SetArcName(\"nothere.zip\"): "},
      {"list photo.bmp", "GetArcFiles answered 0: no plug-in accepts the file; the count was not written", ""},
      {"list " + emptyZip, "GetArcFiles answered 7: \"" + emptyZip + "\" is empty", "    Tavrospi: GetArcFiles(\""},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string out = Out("failed" + std::to_string(index++) + ".png");
    // list has no -o option, so the output name is added for the drawing commands alone.
    bool draws = c.arguments.compare(0, 4, "list") != 0;
    CliRun run = RunCli(c.arguments + (draws ? " -o " + out : ""));
    EXPECT_EQ(run.exitCode, 1u) << run.out << run.err;
    EXPECT_CONTAINS(run.err, c.answer);
    if (c.reasonLine.empty()) {
      // Searches for the prefix shared by all reason lines, so a reason for any call would be
      // noticed.
      EXPECT_FALSE(Contains(run.out, "Tavrospi: ")) << run.out;
    } else {
      EXPECT_CONTAINS(run.out, c.reasonLine);
    }
    // -o was given to the drawing commands, yet a failure must not leave a file behind that looks
    // like a result.
    EXPECT_FALSE(FileExists(out));
  }
  // Checked once after all the runs, so a trace file that any of them left would show.
  EXPECT_EQ(TraceFilesLeft(), 0) << "the CLI's reason files are removed at exit";
}

// The scene's table names each failing picture's cause.
TEST_F(CliTest, SceneNamesTheCauseOfEachFailure) {
  // Both items fail, one from disk and one inside an archive, so the table has to name a different
  // call and number for each.
  CliRun run = RunCli("scene --size 50x50 --image 0,0 nothere.png --member 0,0 samples.zip missing.jpg");
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_CONTAINS(run.out, "ImageLoad: 13  \"nothere.png\" is neither in the data pack nor on disk");
  EXPECT_CONTAINS(run.out, "ArcImageLoad: 12  \"missing.jpg\" is not in the archive");
  EXPECT_CONTAINS(run.err, "2 of 2 pictures were not drawn");
}

TEST_F(CliTest, ListShowsEachMembersSizeAndDate) {
  CliRun run = RunCli("list samples.zip");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  // The longest name, "pictures\inside.jpg", has 8 + 1 + 10 = 19 bytes, and GetArcFiles returns it
  // negated. The empty name in the call is the current archive, which SetArcName chose before.
  EXPECT_CONTAINS(run.out, "GetArcFiles(&count, \"\")                      = -19");
  EXPECT_CONTAINS(run.out, "2 members, the longest name 19 bytes\n");
  char inside[80];
  // The size is expected to be that of the whole JPEG file, not of its packed form in the archive.
  // It is computed here because it depends on the encoder, while notes.txt has a fixed 32 bytes.
  std::snprintf(inside, sizeof inside, "%10u  ", unsigned(EncodeSample(Sample("inside.jpg")).size()));
  EXPECT_CONTAINS(run.out, inside);
  EXPECT_CONTAINS(run.out, "  pictures\\inside.jpg\n");
  // notes.txt is dated 2024-03-05 06:07:08 local time; 32 bytes.
  EXPECT_CONTAINS(run.out, "        32  2024-03-05 06:07  notes.txt\n");
  EXPECT_CONTAINS(run.out, "  2 members\n");

  // A single member changes the wording to "1 member", in the heading and in the total. The total
  // stands under the columns: 32 bytes, an empty date and the number of members.
  CliRun one = RunCli("list one.zip");
  EXPECT_EQ(one.exitCode, 0u) << one.err;
  EXPECT_CONTAINS(one.out, "1 member, the longest name 9 bytes\n");
  EXPECT_CONTAINS(one.out, "        32                    1 member\n");
}

// For scripts: names alone on standard output, LF line ends; the calls on
// standard error.
TEST_F(CliTest, ListNamesPrintsOnlyTheNames) {
  CliRun run = RunCli("list --names samples.zip");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  // Compares the whole output, so one extra line or a carriage return would fail the test.
  EXPECT_EQ(run.out, "pictures\\inside.jpg\nnotes.txt\n");
  EXPECT_CONTAINS(run.err, "GetArcStr(names, \"\")                         =   0");

  CliRun failed = RunCli("list --names photo.bmp");
  EXPECT_EQ(failed.exitCode, 1u);
  // A script that reads the names gets nothing at all on failure, and finds the cause on standard
  // error and in the exit code.
  EXPECT_EQ(failed.out, "");
  EXPECT_CONTAINS(failed.err, "GetArcFiles answered 0: no plug-in accepts the file");
}

TEST_F(CliTest, VersionIsTheProjectsVersion) {
  CliRun run = RunCli("--version");
  EXPECT_EQ(run.exitCode, 0u);
  // The expected text comes from the build's TAVROSPI_VERSION, so a new version needs no change
  // here.
  EXPECT_EQ(run.out, std::string("tavrospi ") + TAVROSPI_VERSION + "\n");
}

TEST_F(CliTest, AnArchiveInThePackIsListedAndDrawnFromThePack) {
  // The archive is stored in a pack under a name that no file on disk has.
  scratch.MakeFolder("in");
  // Mixed case on purpose: pack create stores the name in lower case, and the later commands ask
  // for packed.zip.
  ASSERT_TRUE(CopyFileA((DemoFiles() + "samples.zip").c_str(), (scratch / "in\\Packed.ZIP").c_str(), FALSE));
  // The commands run in the scratch folder, so arc.dat and member.png can be given as plain names
  // and land there.
  std::string here = ProgramFolder() + scratch.path();
  CliRun created = RunCli("pack create arc.dat in\\Packed.ZIP --offset 64", here);
  ASSERT_EQ(created.exitCode, 0u) << created.err;
  EXPECT_CONTAINS(created.out, "locator arc.dat,64");
  // With the original gone, the archive can come from the pack alone. It would otherwise still lie
  // in the folder "in", although not under the name asked for.
  ASSERT_TRUE(DeleteFileA((scratch / "in\\Packed.ZIP").c_str()));

  CliRun listed = RunCli("list packed.zip --pack arc.dat,64", here);
  EXPECT_EQ(listed.exitCode, 0u) << listed.out << listed.err;
  EXPECT_CONTAINS(listed.out, "  pictures\\inside.jpg\n");
  CliRun drawn = RunCli("draw-member packed.zip pictures\\inside.jpg --pack arc.dat,64 -o member.png", here);
  EXPECT_EQ(drawn.exitCode, 0u) << drawn.out << drawn.err;
  Png screen;
  ASSERT_TRUE(ReadPng(scratch / "member.png", screen));
  // The tolerance of 3 is the one used for a JPEG elsewhere. The picture has passed through two
  // containers here, the zip and the pack, and neither may change its pixels.
  EXPECT_EQ(CompareDrawn(screen, DecodedSample(Sample("inside.jpg")), 0, 0, 3), "");
}

TEST_F(CliTest, PackListShowsTheDemosPack) {
  CliRun run = RunCli("pack list host.dat,1000");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  // The data area begins at 80 because the header takes 16 bytes and each of the two entries 32:
  // 16 + 2 * 32.
  EXPECT_CONTAINS(run.out, "DPMX pack in host.dat at offset 1000: 2 entries, data area at pack byte 80");
  size_t titleSize = EncodeSample(Sample("title.png")).size();
  size_t badgeSize = EncodeSample(Sample("badge.tga")).size();
  char title[80], badge[80];
  // Member offsets count from the start of the data area, not of the file. title.png therefore
  // stands at 0 and badge.tga at the size of title.png.
  std::snprintf(title, sizeof title, "  %-24s %10u %10u", "title.png", 0u, unsigned(titleSize));
  std::snprintf(badge, sizeof badge, "  %-24s %10u %10u", "badge.tga", unsigned(titleSize), unsigned(badgeSize));
  EXPECT_CONTAINS(run.out, title);
  EXPECT_CONTAINS(run.out, badge);

  // An offset that is negative or above 2147483647 is a wrong argument (2), one that points to no
  // pack is a failed request (1), and a file that cannot be opened gives 3. Without an offset the
  // pack is looked for at byte 0, where host.dat has other bytes.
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
  // The third value overrides the size written in the entry: cut.bmp claims 999 bytes while only 2
  // follow. "Upper.PNG" goes in as it stands, which pack create would not do.
  std::string pack = WritePack({{"Upper.PNG", "1234"}, {"cut.bmp", "12", 999}});
  scratch.Write("odd.dat", PackInHostFile(pack, 10));
  CliRun run = RunCli("pack list odd.dat,10", ProgramFolder() + scratch.path());
  // The remarks are warnings: the pack itself can be read, so the exit code stays 0.
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_CONTAINS(run.out, "Upper.PNG                         0          4  (upper case: the DLL does not read this member)");
  // The offset 4 is the length of the member before it, "1234". The size shown is the one claimed,
  // not the 2 bytes that are there.
  EXPECT_CONTAINS(run.out, "cut.bmp                           4        999  (runs past the end of the file)");
}

TEST_F(CliTest, PackCreateStoresLowerCaseNamesAtTheOffset) {
  scratch.MakeFolder("in");
  scratch.Write("in\\Photo.BMP", "photo bytes");
  scratch.Write("in\\b.txt", "second");
  std::string here = ProgramFolder() + scratch.path();
  // The two inputs use different separators, a backslash and a slash, and in both cases the stored
  // name must be the part after the last one.
  CliRun run = RunCli("pack create made.dat in\\Photo.BMP in/b.txt --offset 7", here);
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_CONTAINS(run.out, "wrote made.dat: a DPMX pack of 2 members at offset 7 (locator made.dat,7)");
  // The expected file is built by the test's own writer, 7 bytes of filling and then the pack, so
  // the comparison covers the lower-case names, the entries and the offset at once.
  const std::string made = PackInHostFile(WritePack({{"photo.bmp", "photo bytes"}, {"b.txt", "second"}}), 7);
  EXPECT_EQ(ReadWholeFile(scratch / "made.dat"), made);

  // An existing file, one of its own inputs included, is kept without --force.
  for (const char* out : {"made.dat", "in\\b.txt"}) {
    // With in\b.txt as output and input at once, writing first would destroy the bytes to be
    // packed. The check for an existing file must come before anything is opened for writing.
    CliRun kept = RunCli(std::string("pack create ") + out + " in\\b.txt", here);
    EXPECT_EQ(kept.exitCode, 2u) << out;
    EXPECT_CONTAINS(kept.err, std::string(out) + " exists; give --force to overwrite it");
  }
  EXPECT_EQ(ReadWholeFile(scratch / "made.dat"), made);
  EXPECT_EQ(ReadWholeFile(scratch / "in\\b.txt"), "second");
  CliRun forced = RunCli("pack create made.dat in\\b.txt --force", here);
  EXPECT_EQ(forced.exitCode, 0u) << forced.err;
  EXPECT_CONTAINS(forced.out, "a DPMX pack of 1 member at offset 0");
  // --force replaces the file as a whole: without --offset the pack starts at 0, and nothing of
  // the longer old file remains behind it.
  EXPECT_EQ(ReadWholeFile(scratch / "made.dat"), WritePack({{"b.txt", "second"}}));

  // The names are compared as they would be stored. Photo.BMP and PHOTO.bmp both become photo.bmp,
  // so the DLL could not tell them apart.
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
    // Both failures must be found before the output is created, or a half-written pack would
    // remain.
    EXPECT_FALSE(FileExists(scratch / "bad.dat")) << c.arguments;
  }
}

TEST_F(CliTest, PackCreateRefusesANameLongerThanAnEntryHolds) {
  scratch.MakeFolder("in");
  // 20 letters and the 4 bytes of ".png" make 24, while the name below has 19 + 4 = 23. The pair
  // stands on both sides of the limit.
  const std::string tooLong = std::string(20, 'n') + ".png";  // 24 bytes: one more than an entry holds
  const std::string fits = std::string(19, 'n') + ".png";
  scratch.Write("in\\" + tooLong, "x");
  scratch.Write("in\\" + fits, "x");
  std::string here = ProgramFolder() + scratch.path();
  CliRun refused = RunCli("pack create long.dat in\\" + tooLong, here);
  EXPECT_EQ(refused.exitCode, 2u);
  EXPECT_CONTAINS(refused.err, "the name \"" + tooLong + "\" has 24 bytes; a pack entry holds at most 23");
  // The name is refused, not shortened: a cut name would be stored but never found under the name
  // the user knows.
  EXPECT_FALSE(FileExists(scratch / "long.dat"));
  CliRun written = RunCli("pack create long.dat in\\" + fits, here);
  EXPECT_EQ(written.exitCode, 0u) << written.err;
  EXPECT_CONTAINS(written.out, fits);
}

// A host program keeps its bytes; the pack goes after them, and the
// locator printed is all that standard output holds.
TEST_F(CliTest, PackAppendPutsAPackAfterAHostFilesBytes) {
  // 2 + 498 = 500 bytes, which is the offset expected in the locator.
  const std::string program = "MZ" + std::string(498, '\x90');
  scratch.Write("game.exe", program);
  scratch.Write("Title.PNG", EncodeSample(Sample("title.png")));
  scratch.Write("badge.tga", EncodeSample(Sample("badge.tga")));
  std::string here = ProgramFolder() + scratch.path();
  CliRun appended = RunCli("pack append game.exe Title.PNG badge.tga", here);
  ASSERT_EQ(appended.exitCode, 0u) << appended.err;
  // Compared as a whole, since a script can take the output as the value for --pack without
  // picking it out of other text.
  EXPECT_EQ(appended.out, "game.exe,500\n");
  std::string host = ReadWholeFile(scratch / "game.exe");
  // Checks the host's own bytes and the pack separately: the first 500 must be as before, and the
  // rest must be exactly the pack, without filling between them.
  EXPECT_EQ(host.substr(0, program.size()), program);
  EXPECT_EQ(host.substr(program.size()), WritePack({{"title.png", EncodeSample(Sample("title.png"))},
                                                   {"badge.tga", EncodeSample(Sample("badge.tga"))}}));

  CliRun listed = RunCli("pack list game.exe,500", here);
  EXPECT_EQ(listed.exitCode, 0u) << listed.err;
  EXPECT_CONTAINS(listed.out, "DPMX pack in game.exe at offset 500: 2 entries");
  // Windows ignores case in file names, so Title.PNG on disk would also answer to title.png. With
  // it deleted, the picture must come from the pack.
  ASSERT_TRUE(DeleteFileA((scratch / "Title.PNG").c_str()));
  CliRun drawn = RunCli("draw title.png --pack game.exe,500 -o drawn.png", here);
  EXPECT_EQ(drawn.exitCode, 0u) << drawn.out << drawn.err;
  Png screen;
  ASSERT_TRUE(ReadPng(scratch / "drawn.png", screen));
  EXPECT_EQ(CompareDrawn(screen, Sample("title.png"), 0, 0), "");

  CliRun missing = RunCli("pack append nothere.exe badge.tga", here);
  EXPECT_EQ(missing.exitCode, 3u);
  EXPECT_CONTAINS(missing.err, "cannot open nothere.exe");
  // append needs an existing host, and a failed attempt must not create one.
  EXPECT_FALSE(FileExists(scratch / "nothere.exe"));
}

// Without --size the screen has the picture's size, grown by a positive
// --at; without -o nothing is written.
TEST_F(CliTest, DrawMakesAScreenOfThePicturesSize) {
  // At 5,7 the 192x120 badge.tga needs a screen of 197x127: the offset is added once, at the left
  // and the top.
  struct Case {
    std::string arguments;
    const char* picture;
    int x, y;
  } cases[] = {
      {"draw photo.bmp", "photo.bmp", 0, 0},
      {"draw badge.tga --pack host.dat,1000 --at 5,7", "badge.tga", 5, 7},
      {"draw-member samples.zip pictures\\inside.jpg", "inside.jpg", 0, 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string out = Out("sized" + std::to_string(index++) + ".png");
    CliRun run = RunCli(c.arguments + " -o " + out);
    ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
    Png screen;
    ASSERT_TRUE(ReadPng(out, screen));
    SamplePicture expected = DecodedSample(Sample(c.picture));
    EXPECT_EQ(screen.width, expected.width + c.x);
    EXPECT_EQ(screen.height, expected.height + c.y);
    EXPECT_EQ(CompareDrawn(screen, expected, c.x, c.y, expected.lossy ? 3 : 0), "");
  }
  CliRun unsaved = RunCli("draw photo.bmp");
  EXPECT_EQ(unsaved.exitCode, 0u) << unsaved.err;
  // Without -o the drawing still takes place and its size is reported, which makes the command
  // usable as a test of a picture.
  EXPECT_CONTAINS(unsaved.out, "drew onto a 192x128 24-bit screen; not saved");
  // The largest screen that --size allows, on its longest side.
  std::string wide = Out("wide.png");
  // 32768 is the longest side allowed. With 512 rows this is 16777216 pixels, a quarter of the
  // pixel limit, so the side and not the area is what is tried.
  CliRun largest = RunCli("draw photo.bmp --size 32768x512 -o " + wide);
  EXPECT_EQ(largest.exitCode, 0u) << largest.err;
  Png screen;
  ASSERT_TRUE(ReadPng(wide, screen));
  EXPECT_EQ(screen.width, 32768);
  EXPECT_EQ(CompareDrawn(screen, Sample("photo.bmp"), 0, 0), "");
}

// A 48-megapixel photo (8000 x 6000, as a camera writes it) gets a screen
// of its own size and is saved whole.
TEST_F(CliTest, APhotoOf48MegapixelsDrawsWhole) {
  // 48000000 pixels, below the limit of 67108864 for a screen. The RGB buffer alone takes
  // 144000000 bytes.
  const int width = 8000, height = 6000;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      // Red grows from left to right and green from top to bottom, each from 0 to 254, so the JPEG
      // has varying content throughout.
      p[0] = static_cast<uint8_t>(x * 255 / width), p[1] = static_cast<uint8_t>(y * 255 / height), p[2] = 96;
    }
  std::string photo = Out("photo8000.jpg");
  ASSERT_TRUE(stbi_write_jpg(photo.c_str(), width, height, 3, rgb.data(), 90));
  std::string out = Out("photo8000.png");
  CliRun run = RunCli("draw " + photo + " -o " + out);
  ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_CONTAINS(run.out, "(8000x6000, 24-bit screen)");
  // The PNG's own header: 8000 x 6000.
  std::string png = ReadWholeFile(out);
  ASSERT_GT(png.size(), 24u);
  // Reads four bytes as a big-endian number, the order that PNG uses. The cast to uint8_t comes
  // first because a negative char would otherwise spread its sign into the higher bytes.
  auto number = [&](size_t at) {
    return uint32_t{uint8_t(png[at])} << 24 | uint32_t{uint8_t(png[at + 1])} << 16 |
           uint32_t{uint8_t(png[at + 2])} << 8 | uint8_t(png[at + 3]);
  };
  // The signature takes 8 bytes, the first chunk's length and type 4 each, so the width stands at
  // byte 16 and the height at 20. Reading the header avoids decoding the whole picture again.
  EXPECT_EQ(number(16), 8000u);
  EXPECT_EQ(number(20), 6000u);
  DeleteFileA(photo.c_str());
  DeleteFileA(out.c_str());
}

TEST_F(CliTest, InfoTellsThePicturesSizeDepthColoursAndPlugin) {
  struct Case {
    std::string arguments;
    const char* picture;
    // Several lines in one string, so the order and the alignment of the facts are checked along
    // with their values.
    const char* facts;
  } cases[] = {
      {"info photo.bmp", "photo.bmp (disk)",
       "  plug-in         iftavimg.spi\n  width           192\n  height          128\n  bits per pixel  24\n"
       "  colours         none (no colour table above 8 bits per pixel)\n"},
      {"info badge.tga --pack host.dat,1000 --use iftavimg.spi", "badge.tga (pack)",
       "  plug-in         iftavimg.spi\n  width           192\n  height          120\n  bits per pixel  8\n"
       "  colours         3 (a colour table)\n"},
      {"info samples.zip pictures\\inside.jpg", "pictures\\inside.jpg in samples.zip",
       "  width           192\n  height          128\n"},
  };
  for (const Case& c : cases) {
    CliRun run = RunCli(c.arguments);
    EXPECT_EQ(run.exitCode, 0u) << c.arguments << "\n" << run.err;
    EXPECT_CONTAINS(run.out, std::string(c.picture) + "\n");
    EXPECT_CONTAINS(run.out, c.facts);
  }
  // With two names the first is taken as the archive and the second as the member, which is why
  // "photo.bmp samples.zip" complains that photo.bmp is no archive. info words these causes itself
  // and names no export.
  struct Failure {
    std::string arguments;
    std::string why;
  } failures[] = {
      {"info samples.zip", "tavrospi info: no image plug-in accepts samples.zip (asked: iftavimg.spi)"},
      {"info title.png", "tavrospi info: title.png is not in the pack or on disk"},
      {"info photo.bmp samples.zip", "tavrospi info: no archive plug-in accepts photo.bmp"},
      {"info samples.zip missing.jpg", "tavrospi info: missing.jpg is not in the archive"},
      {"info " + ProgramFolder() + scratch.MakeFolder("afolder"), "afolder is a folder, not a file"},
      {"info " + ProgramFolder() + scratch.Write("empty.png", ""), "empty.png is empty"},
  };
  for (const Failure& f : failures) {
    CliRun run = RunCli(f.arguments);
    EXPECT_EQ(run.exitCode, 1u) << f.arguments;
    EXPECT_CONTAINS(run.err, f.why);
  }
}

// What info reads from a plug-in's picture: the colour count by bit depth
// and colour table, a top-down picture's rows, a failing GetPicture. The
// DLL's reason for the same failure names the same call.
TEST_F(CliTest, InfoReadsThePictureThatThePluginGives) {
  // The fake is the only plug-in in a folder of its own, so the shipped plug-in cannot accept the
  // picture first.
  scratch.CopyFake("fake_image", "fakes", "fake_image.spi");
  std::string here = ProgramFolder() + scratch.path();
  // The settings are the content of the picture file, and the fake shapes its picture by them.
  // Without a count of its own a colour table has 2 to the power of the depth: 2 for 1 bit, 16 for
  // 4 bits. colors=7 replaces the 256 of 8 bits, and 32 bits have no table.
  struct Case {
    const char* settings;
    const char* facts;
  } cases[] = {
      {"accept=* width=5 height=3 bits=1", "  width           5\n  height          3\n  bits per pixel  1\n"
                                           "  colours         2 (a colour table)\n"},
      {"accept=* bits=4", "  bits per pixel  4\n  colours         16 (a colour table)\n"},
      {"accept=* bits=8 colors=7", "  bits per pixel  8\n  colours         7 (a colour table)\n"},
      {"accept=* width=7 height=4 bits=32 topdown=1", "  width           7\n  height          4\n  bits per pixel  32\n"
                                                      "  colours         none"},
  };
  for (const Case& c : cases) {
    // Overwrites the same file for each case; the plug-in folder and the command stay as they are.
    scratch.Write("picture.fak", FakeFile(c.settings));
    CliRun run = RunCli("info picture.fak --plugins fakes", here);
    EXPECT_EQ(run.exitCode, 0u) << c.settings << "\n" << run.err;
    EXPECT_CONTAINS(run.out, "picture.fak (disk)\n  plug-in         fake_image.spi\n");
    EXPECT_CONTAINS(run.out, c.facts);
  }

  // The fake still accepts the file but its GetPicture gives 2, so the failure comes after the
  // plug-in was chosen. info reports it directly, while draw shows it as the reason behind
  // ImageLoad's 12.
  scratch.Write("picture.fak", FakeFile("accept=* result=2"));
  CliRun info = RunCli("info picture.fak --plugins fakes", here);
  EXPECT_EQ(info.exitCode, 1u);
  EXPECT_CONTAINS(info.err, "tavrospi info: fake_image.spi GetPicture gave 2 (unknown format)\n");
  CliRun drawn = RunCli("draw picture.fak --plugins fakes", here);
  EXPECT_EQ(drawn.exitCode, 1u);
  EXPECT_CONTAINS(drawn.err, "ImageLoad answered 12: fake_image.spi GetPicture gave 2");

  // Here the fake declines the file, so no picture is requested and the message lists which
  // plug-ins were asked.
  scratch.Write("declined.fak", FakeFile("accept=none"));
  CliRun declined = RunCli("info declined.fak --plugins fakes", here);
  EXPECT_EQ(declined.exitCode, 1u);
  EXPECT_CONTAINS(declined.err, "no image plug-in accepts declined.fak (asked: fake_image.spi)");
}

// Names as Japanese Windows writes them (code page 932): a character's
// second byte may be 0x5C ('\') or an ASCII capital letter.
const std::string Hyou = "\x95\x5C";                                     // 表
// The second bytes 41, 43 and 52 are A, C and R in ASCII. Lowering byte by byte would turn 83 41
// into 83 61, a different character.
const std::string Aikon = "\x83\x41\x83\x43\x83\x52\x83\x93.png";        // アイコン.png
// The first character's second byte is 5C, so a search for the last backslash by bytes would cut
// the name inside it.
const std::string Sosu = "\x83\x5C\x81\x5B\x83\x58.png";                 // ソース.png
// Differs from Aikon in the extension alone, the only part that lowering may change.
const std::string AikonUpper = "\x83\x41\x83\x43\x83\x52\x83\x93.PNG";   // アイコン.PNG

// pack create takes the file name part and lowers ASCII letters by
// character; pack list notes upper case only for a capital of its own.
TEST_F(CliTest, PackCreateAndListStepJapaneseNamesByCharacter) {
  if (GetACP() != 932) GTEST_SKIP() << "needs code page 932 (LC_ALL=ja_JP.UTF-8); this is " << GetACP();
  scratch.MakeFolder(Hyou);
  scratch.Write(Hyou + "\\" + AikonUpper, "icon bytes");
  scratch.Write(Hyou + "\\" + Sosu, "source bytes");
  std::string here = ProgramFolder() + scratch.path();
  // The second path uses a slash after the folder. A search by bytes would take the 5C inside the
  // file's first character for the last separator and store a name that begins with 81 5B.
  CliRun created = RunCli("pack create names.dat " + Hyou + "\\" + AikonUpper + " " + Hyou + "/" + Sosu, here);
  ASSERT_EQ(created.exitCode, 0u) << created.err;
  EXPECT_EQ(ReadWholeFile(scratch / "names.dat"), WritePack({{Aikon, "icon bytes"}, {Sosu, "source bytes"}}));

  // Each member is one byte long, so the offsets are 0, 1 and 2. The literal before "B.png" is
  // split because B is a hexadecimal digit and would otherwise be read as part of the escape.
  scratch.Write("mixed.dat", WritePack({{Aikon, "1"}, {"Upper.png", "2"}, {"\x83\x41" "B.png", "3"}}));
  CliRun listed = RunCli("pack list mixed.dat", here);
  EXPECT_EQ(listed.exitCode, 0u) << listed.err;
  auto row = [](const std::string& name, unsigned offset) {
    char text[80];
    std::snprintf(text, sizeof text, "  %-24s %10u %10u", name.c_str(), offset, 1u);
    return std::string(text);
  };
  // The line end directly after the row shows that no remark follows, although the name contains
  // bytes that look like capitals.
  EXPECT_CONTAINS(listed.out, row(Aikon, 0) + "\n");  // 41 43 52 are second bytes
  EXPECT_CONTAINS(listed.out, row("Upper.png", 1) + "  (upper case");
  EXPECT_CONTAINS(listed.out, row("\x83\x41" "B.png", 2) + "  (upper case");  // B is a character of its own
}

// A plug-in folder whose last character is 表, with and without a
// backslash after it, for the DLL's scan and for the CLI's own look.
TEST_F(CliTest, APluginFolderEndingInHyouWorks) {
  if (GetACP() != 932) GTEST_SKIP() << "needs code page 932 (LC_ALL=ja_JP.UTF-8); this is " << GetACP();
  std::string folder = scratch.MakeFolder(Hyou);
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "plugins\\iftavimg.spi").c_str(), (folder + "\\iftavimg.spi").c_str(), FALSE));
  // The first spelling ends in the byte 5C, which belongs to the character and is no separator.
  // Code that looked at the last byte alone would add no backslash and search outside the folder.
  for (const std::string& given : {ProgramFolder() + folder, ProgramFolder() + folder + "\\"}) {
    SCOPED_TRACE(given);
    CliRun plugins = RunCli("plugins --plugins " + given);
    EXPECT_EQ(plugins.exitCode, 0u) << plugins.out << plugins.err;
    // -1, because only the image plug-in was copied into this folder.
    EXPECT_CONTAINS(plugins.out, "=  -1  image plug-ins found, no archive plug-in");
    EXPECT_CONTAINS(plugins.out, "1 *.spi files in");
    EXPECT_CONTAINS(plugins.out, "iftavimg.spi  image plug-in\n");
    // plugins and info look into the folder themselves, while draw depends on the DLL's scan, so
    // the commands together cover both ways of joining the path.
    CliRun info = RunCli("info photo.bmp --plugins " + given);
    EXPECT_EQ(info.exitCode, 0u) << info.out << info.err;
    EXPECT_CONTAINS(info.out, "  plug-in         iftavimg.spi\n");
    CliRun drawn = RunCli("draw photo.bmp --plugins " + given);
    EXPECT_EQ(drawn.exitCode, 0u) << drawn.out << drawn.err;
    EXPECT_CONTAINS(drawn.out, "drew onto a 192x128 24-bit screen");
  }
}

// A pack that pack create writes from a folder ending in 表 finds its own
// Japanese members: scene says "pack" and draws them from the pack.
TEST_F(CliTest, APackOfJapaneseNamesIsDrawnFromThePack) {
  if (GetACP() != 932) GTEST_SKIP() << "needs code page 932 (LC_ALL=ja_JP.UTF-8); this is " << GetACP();
  // A copy under another name: the extension decides how the sample is encoded, and PNG keeps the
  // pixels exact for the comparison at the end.
  SamplePicture source = Sample("badge.tga");
  source.name = "source.png";  // encoded as PNG
  scratch.MakeFolder(Hyou);
  scratch.Write(Hyou + "\\" + AikonUpper, EncodeSample(Sample("title.png")));
  scratch.Write(Hyou + "\\" + Sosu, EncodeSample(source));
  std::string here = ProgramFolder() + scratch.path();
  CliRun created = RunCli("pack create names.dat " + Hyou + "\\" + AikonUpper + " " + Hyou + "\\" + Sosu, here);
  ASSERT_EQ(created.exitCode, 0u) << created.err;
  // Both originals are removed so that the names can be found in the pack alone.
  ASSERT_TRUE(DeleteFileA((scratch / (Hyou + "\\" + AikonUpper)).c_str()));
  ASSERT_TRUE(DeleteFileA((scratch / (Hyou + "\\" + Sosu)).c_str()));

  // Asks with the capital extension although the pack stores it in lower case, so the lookup must
  // lower the name by character as pack create did.
  CliRun run = RunCli("scene -o scene.png --size 200x260 --pack names.dat,0 --image 0,0 " + AikonUpper +
                          " --image 0,130 " + Sosu,
                      here);
  ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_CONTAINS(run.out, "  0,0    pack  " + AikonUpper + "  0  drawn");
  // The column is padded by bytes: this name has 10 and the other 12, so four spaces follow here
  // and two there.
  EXPECT_CONTAINS(run.out, "  0,130  pack  " + Sosu + "    0  drawn");
  Png screen;
  ASSERT_TRUE(ReadPng(scratch / "scene.png", screen));
  EXPECT_EQ(CompareDrawn(screen, Sample("title.png"), 0, 0), "");
  // badge.tga is 120 pixels high, so at 130 it ends at 250, within the 260 rows of the screen.
  EXPECT_EQ(CompareDrawn(screen, source, 0, 130), "");
}

TEST_F(CliTest, WithoutTheDllBesideItTheCliExitsWithThree) {
  std::string folder = scratch.MakeFolder("alone");
  // Only the program is copied, so the DLL is missing from the folder it runs from, although the
  // working folder and the arguments are usable.
  std::string lonely = ProgramFolder() + folder + "\\tavrospi.exe";
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "tavrospi.exe").c_str(), lonely.c_str(), FALSE));
  CliRun run = RunCli("draw photo.bmp -o " + Out("never.png"), DemoFiles(), lonely);
  // 3, not 1: no export could be called, so there is no answer from the DLL to report.
  EXPECT_EQ(run.exitCode, 3u);
  EXPECT_CONTAINS(run.err, "cannot load");
  EXPECT_CONTAINS(run.err, "it must lie beside tavrospi.exe");
}

}  // namespace
