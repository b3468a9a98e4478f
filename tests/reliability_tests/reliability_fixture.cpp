/*
 * Builds the surroundings that the reliability tests run in. GuardedScreen gives the library a
 * marked copy of a test screen's record and hands the palettes back at the end, and Intact tells
 * whether anything outside the library's fields changed. The fixtures stack: the private temporary
 * folder comes first, then the workbench adds plug-ins, a pack and pictures whose "accept=" text
 * names the plug-in meant to take them.
 */
#include "reliability_fixture.h"

#include <cstddef>
#include <utility>

#include "fake_plugins/fake_format.h"
#include "support/fake_archive_format.h"
#include "tools/pack_writer.h"
#include "support/search_order.h"

namespace {

// Differs from the guard bytes (0xA5) and the default buffer fill (0xCC), so a stray copy of
// either shows up as a change.
constexpr uint8_t HostOwnedMark = 0x5A;

// The byte ranges of a HostScreen that belong to the host alone.
const std::pair<size_t, size_t> HostOwnedRanges[] = {
    {offsetof(HostScreen, hostOwned0), sizeof(HostScreen::hostOwned0)},
    {offsetof(HostScreen, hostOwned20), sizeof(HostScreen::hostOwned20)},
    {offsetof(HostScreen, hostOwned56), sizeof(HostScreen::hostOwned56)},
    {offsetof(HostScreen, hostOwned72), sizeof(HostScreen::hostOwned72)},
    {offsetof(HostScreen, hostOwned88), sizeof(HostScreen::hostOwned88)},
    {offsetof(HostScreen, hostOwned100), sizeof(HostScreen::hostOwned100)},
};

}  // namespace

GuardedScreen::GuardedScreen(int width, int height, bool paletteMode) : screen_(width, height, paletteMode) {
  HostScreen& record = *record_.as<HostScreen>();
  // Marks the whole record first; the assignments below then overwrite the fields shared with the
  // library. Marking later would wipe them.
  std::memset(&record, HostOwnedMark, sizeof record);
  const HostScreen& original = *screen_.record();
  record.paletteMode = original.paletteMode;
  record.memoryDC = original.memoryDC;
  std::memcpy(colorTable_.data(), original.colorTable, colorTable_.size());
  // The record points at the guarded copy, not at the test screen's own table, so a write past
  // entry 255 lands in guard bytes.
  record.colorTable = colorTable_.as<RGBQUAD>();
  record.palette = original.palette;
  record.previousPalette = original.previousPalette;
  record.paletteCount = original.paletteCount;
  record.window = original.window;
  record.screenMode = original.screenMode;
  record.autoRedraw = 1;
  record.viewWidth = original.viewWidth;
  record.viewHeight = original.viewHeight;
  // The view origin and drawing position are fixed here, not copied from the test screen.
  record.viewX = record.viewY = 0;
  record.drawX = record.drawY = 1;
}

GuardedScreen::~GuardedScreen() {
  // The test screen deletes the last palette that the library made.
  screen_->palette = record()->palette;
  // This body runs before screen_ is destroyed, so the test screen's destructor already sees the
  // handed-back palettes.
  screen_->previousPalette = record()->previousPalette;
}

bool GuardedScreen::Intact() {
  const uint8_t* bytes = record_.data();
  for (const auto& [offset, size] : HostOwnedRanges)
    for (size_t i = 0; i < size; ++i)
      if (bytes[offset + i] != HostOwnedMark) return false;
  return record_.GuardsIntact() && colorTable_.GuardsIntact();
}

void PrivateTempTest::SetUp() {
  DllTest::SetUp();
  char absolute[MAX_PATH];
  // An absolute path keeps TMP valid when a test changes the current folder, as PlantedTest does.
  GetFullPathNameA(scratch.MakeFolder("tmp").c_str(), MAX_PATH, absolute, nullptr);
  tempFolder = std::string(absolute) + "\\";
  SetEnvironmentVariableA("TMP", tempFolder.c_str());
}

// The folder is listed before the base class tears down. Passing null removes TMP from the
// environment.
void PrivateTempTest::TearDown() {
  EXPECT_EQ(TempFiles(), std::vector<std::string>()) << "the scan left temporary files";
  SetEnvironmentVariableA("TMP", nullptr);
  DllTest::TearDown();
}

std::vector<std::string> PrivateTempTest::TempFiles() const { return FilesInSearchOrder(tempFolder); }

// Full names as listed; the archive writer below takes the folder and the file name apart, so
// "pics\\moon.fak" is given as "pics\\" and "moon.fak".
const char* const WorkbenchTest::ArchiveMembers[] = {"sun.fak", "pics\\moon.fak", "note.txt"};

void WorkbenchTest::SetUp() {
  PrivateTempTest::SetUp();
  scratch.CopyFake("hostile_image", "plugins", "img.spi");
  scratch.CopyFake("hostile_image", "plugins", "hostile.spi");
  scratch.CopyFake("hostile_unended_texts", "plugins", "unended.spi");
  scratch.CopyFake("hostile_archive", "plugins", "arc.spi");
  scratch.Write("plugins\\broken.spi", "not a library");
  pluginFolder = scratch / "plugins";

  std::string archive = fake_archive::Write(
      "accept=arc.spi", {{"", ArchiveMembers[0], FakeFile("accept=img.spi width=3 height=2")},
                         {"pics\\", "moon.fak", FakeFile("accept=img.spi width=2 height=2 bits=8")},
                         {"", ArchiveMembers[2], "plain text"}});
  std::string pack = WritePack({{"title.fak", FakeFile("accept=img.spi width=4 height=3 bits=8 colors=256")},
                                {"pics.far", archive}});
  // The pack's offset, 512, must be the same here and in the locator.
  scratch.Write("host.dat", PackInHostFile(pack, 512));
  locator = PackLocatorText(scratch / "host.dat", 512);

  scratch.Write("pic.fak", FakeFile("accept=img.spi width=5 height=4"));
  scratch.Write("pal.fak", FakeFile("accept=img.spi width=3 height=3 bits=8 colors=16"));
  scratch.Write("empty.fak", "");
  scratch.Write("stranger.fak", FakeFile("accept=nobody.spi"));
  scratch.Write("damaged.fak", FakeFile("accept=img.spi result=5 failhandles=1"));
  // A 24-bit row of 5 pixels takes 15 bytes, padded to 16, so 3 rows need 48 bytes; 20 cover one
  // row and 4 bytes of the next.
  scratch.Write("short.fak", FakeFile("accept=img.spi width=5 height=3 bitssize=20"));
  // Accepted under the name hostile.spi only, though img.spi is a copy of the same plug-in; with
  // img.spi chosen, the soak test expects this file to be refused.
  scratch.Write("same.fak", FakeFile("accept=hostile.spi hostile=samehandle"));
  scratch.Write("pics.far", archive);
}
