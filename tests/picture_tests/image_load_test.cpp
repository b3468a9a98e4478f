// ImageLoad through the real export: pictures of every kind read back pixel
// for pixel from the screen's DIB section at the drawing position; the
// palette table, the screen's colour table and logical palette; the copy
// to the window and its invalidation; and every way the request fails,
// with the screen left exactly as it was, the plug-in's handles freed and
// no plug-in left loaded.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/bench.h"
#include "support/fake_picture.h"
#include "support/host_screen.h"
#include "tools/pack_writer.h"

namespace {

using fake_picture::Shape;
using fake_picture::ShapeOf;

// The three bytes differ, so a colour read back with red and blue swapped does not pass for the
// background.
constexpr uint32_t Background = 0x123456;
constexpr uint8_t BackgroundIndex = 0x5A;
// A 24-bit DIB row of 14 pixels is 42 bytes of colour padded to 44, so a drawing or a read that
// ignores the padding shears the picture.
constexpr int ScreenWidth = 14, ScreenHeight = 10;

std::string Word(const std::string& line, const std::string& key) { return FakeLog::Word(line, key); }

// The three overloads bring palette table entries, colour table entries and logical palette
// entries to one 0xRRGGBB form so that they can be compared directly. The fourth byte of the
// system types is dropped, so tests that care about rgbReserved or peFlags check it themselves.
uint32_t Rgb(const PaletteEntryRgb& entry) {
  return (uint32_t(entry.red) << 16) | (uint32_t(entry.green) << 8) | entry.blue;
}
uint32_t Rgb(const RGBQUAD& quad) {
  return (uint32_t(quad.rgbRed) << 16) | (uint32_t(quad.rgbGreen) << 8) | quad.rgbBlue;
}
uint32_t Rgb(const PALETTEENTRY& entry) {
  return (uint32_t(entry.peRed) << 16) | (uint32_t(entry.peGreen) << 8) | entry.peBlue;
}

// The first call, with no buffer, only asks for the count. A palette of no entries gives an empty
// vector, but so does a null or deleted handle, so callers assert that the handle is not null
// first.
std::vector<PALETTEENTRY> PaletteEntries(HPALETTE palette) {
  UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
  std::vector<PALETTEENTRY> entries(count);
  if (count > 0) GetPaletteEntries(palette, 0, count, entries.data());
  return entries;
}

// The handle is borrowed from the device context: the caller compares it and must not delete it.
HPALETTE CurrentPalette(HDC dc) { return static_cast<HPALETTE>(GetCurrentObject(dc, OBJ_PAL)); }

// Everything of a screen and palette table that a load may change.
struct ScreenState {
  std::vector<uint32_t> pixels;
  std::vector<uint32_t> colorTable;  // the host's, as 0xRRGGBB plus a check of the fourth bytes
  std::vector<uint32_t> dibColors;   // the DIB section's own
  // The handles are compared by value only, which does not show whether the object behind them
  // still exists; a test that needs that asks GetObjectType.
  HPALETTE palette, previousPalette, selected;
  int32_t paletteCount;
  std::vector<uint32_t> table;
};

// Reads without changing anything, so it can be called before and after a load. The host's colour
// table must have 256 readable entries, whatever paletteCount says.
ScreenState StateOf(TestScreen& screen, const PaletteTable& table) {
  ScreenState state;
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) state.pixels.push_back(screen.Pixel(x, y));
  for (int i = 0; i < 256; ++i)
    state.colorTable.push_back(Rgb(screen->colorTable[i]) | (uint32_t(screen->colorTable[i].rgbReserved) << 24));
  RGBQUAD dib[256] = {};
  // A DIB section of more than 8 bits per pixel has no colour table and gives 0 here, which leaves
  // dibColors empty on both sides of a comparison.
  UINT dibCount = GetDIBColorTable(screen->memoryDC, 0, 256, dib);
  for (UINT i = 0; i < dibCount; ++i) state.dibColors.push_back(Rgb(dib[i]));
  state.palette = screen->palette;
  state.previousPalette = screen->previousPalette;
  // Taken from the device context and not from the record, so a load that selects one palette and
  // records another is noticed.
  state.selected = CurrentPalette(screen->memoryDC);
  state.paletteCount = screen->paletteCount;
  for (const PaletteEntryRgb& entry : table.entries) state.table.push_back(Rgb(entry));
  return state;
}

// Uses expectations that do not stop the test, so one run names every part of the state that
// changed. A caller whose load is meant to draw copies the old pixels into the new state first and
// so leaves them out.
void ExpectSameState(const ScreenState& before, const ScreenState& after, const std::string& what) {
  EXPECT_EQ(after.pixels, before.pixels) << what << ": pixels";
  EXPECT_EQ(after.colorTable, before.colorTable) << what << ": colorTable";
  EXPECT_EQ(after.dibColors, before.dibColors) << what << ": the DIB section's colours";
  EXPECT_EQ(after.palette, before.palette) << what << ": palette";
  EXPECT_EQ(after.previousPalette, before.previousPalette) << what << ": previousPalette";
  EXPECT_EQ(after.selected, before.selected) << what << ": the memory DC's palette";
  EXPECT_EQ(after.paletteCount, before.paletteCount) << what << ": paletteCount";
  EXPECT_EQ(after.table, before.table) << what << ": palette table";
}

// Every pixel of a 24-bit screen: the picture with its top-left corner at
// (drawX, drawY), the background elsewhere. Reports the first difference.
void ExpectScreenShows(TestScreen& screen, const Shape* shape, int drawX, int drawY, const std::string& what) {
  // A null shape stands for no picture at all, and then every pixel must be the background.
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) {
      // Screen position to picture position. With drawX -2, drawY 7 and a picture of 5 by 4,
      // screen columns 0 to 2 must show picture columns 2 to 4, and rows 7 to 9 show picture rows
      // 0 to 2; the last picture row falls below the screen.
      int px = x - drawX, py = y - drawY;
      bool inside = shape != nullptr && px >= 0 && px < shape->width && py >= 0 && py < shape->height;
      uint32_t expected = inside ? fake_picture::PixelRgb(*shape, px, py) : Background;
      if (screen.Pixel(x, y) != expected) {
        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << std::hex << screen.Pixel(x, y)
                      << ", not " << expected;
        // One misplaced picture would otherwise report up to 140 pixels.
        return;
      }
    }
}

// A palette-mode screen: the picture's indices at the drawing position, the
// background index elsewhere.
void ExpectIndicesShow(TestScreen& screen, const Shape& shape, int drawX, int drawY, const std::string& what) {
  // Compares the stored indices and not the colours, because two table entries may hold the same
  // colour and a wrong index would then go unnoticed.
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) {
      int px = x - drawX, py = y - drawY;
      bool inside = px >= 0 && px < shape.width && py >= 0 && py < shape.height;
      uint32_t expected = inside ? fake_picture::PixelValue(shape, px, py) : BackgroundIndex;
      if (screen.Index(x, y) != expected) {
        ADD_FAILURE() << what << ": index at (" << x << ", " << y << ") is " << int(screen.Index(x, y)) << ", not "
                      << expected;
        return;
      }
    }
}

class ImageLoadTest : public DllTest {
 protected:
  void SetUp() override {
    DllTest::SetUp();
    scratch.CopyFake("fake_image", "plugins", "img.spi");
    scratch.CopyFake("fake_image", "plugins", "other.spi");
    scratch.CopyFake("fake_no_get_picture", "plugins", "nogp.spi");
    scratch.Write("plugins\\broken.spi", "not a library");
    // The plug-ins must be in place before SpiInit is given their folder. A failed assertion in
    // SetUp keeps the test body from running on a half-built fixture.
    ASSERT_EQ(dll.SpiInit(0, (scratch / "plugins").c_str(), 0, ""), -1);
    // Drops what initialisation logged, so that the tests see only the calls their own loads
    // cause.
    log.Clear();
  }

  // A test file that img.spi alone accepts, describing a picture.
  static std::string Picture(const std::string& settings) { return FakeFile("accept=img.spi " + settings); }
  // Returns the name to load. With the default name each call replaces the previous picture, so a
  // test that needs two pictures side by side passes names of its own.
  std::string WritePicture(const std::string& settings, const std::string& name = "pic.fak") {
    return scratch.Write(name, Picture(settings));
  }
  int32_t Load(TestScreen& screen, const std::string& name, PaletteTable& table) {
    return dll.ImageLoad(screen.record(), name.c_str(), 0, &table);
  }

  // The handles that the last GetPicture handed back (null ones left out).
  std::vector<HLOCAL> HandlesGiven() const {
    std::vector<std::string> calls = log.Calls("GetPicture");
    std::vector<HLOCAL> handles;
    // With no GetPicture call logged there is nothing to free, and ExpectHandlesFreed then passes
    // without checking anything. A test that relies on handles having been given checks their
    // number as well.
    if (calls.empty()) return handles;
    for (const char* key : {"info", "bits"}) {
      // The log holds the handles as hexadecimal text; a null handle converts to 0 and is left
      // out.
      auto value = std::strtoul(Word(calls.back(), key).c_str(), nullptr, 16);
      if (value != 0) handles.push_back(reinterpret_cast<HLOCAL>(value));
    }
    return handles;
  }
  void ExpectHandlesFreed(const std::string& what) const {
    // LocalFlags gives LMEM_INVALID_HANDLE for a handle that no longer names a block. A later
    // allocation could take over the same value, so this check belongs right after the load.
    for (HLOCAL handle : HandlesGiven())
      EXPECT_EQ(LocalFlags(handle), UINT(LMEM_INVALID_HANDLE)) << what << ": handle " << handle << " not freed";
  }
};

// ---------------------------------------------------------------- drawing

struct DrawCase {
  std::string settings;
  // Where the picture's top-left corner goes on the screen; either may be negative.
  int drawX, drawY;
};

// Each case gets a new screen and a new table, so no palette from an earlier picture can hide what
// this one did or failed to do.
TEST_F(ImageLoadTest, DrawsEveryKindOfPictureUnscaledAtTheDrawingPosition) {
  // Many widths need row padding: 5 pixels of 24 bits are 15 bytes stored as 16, 6 pixels of 8
  // bits are stored as 8, and 9 pixels of 1 bit take 2 bytes stored as 4. Results of 1, -1 and the
  // least 32-bit number must draw just as 0 does, while the failure test below expects 2 and 5 to
  // be refused.
  const DrawCase cases[] = {
      {"width=4 height=3", 3, 2},
      {"width=5 height=4 topdown=1", 3, 2},
      {"width=3 height=3 bits=32", 1, 4},
      {"width=3 height=2 bits=32 compression=3", 2, 2},
      {"width=6 height=5 bits=8 colors=256", 3, 2},
      {"width=6 height=5 bits=8 colors=20", 0, 0},
      {"width=7 height=3 bits=4", 3, 2},
      {"width=7 height=4 bits=4 topdown=1", 5, 5},
      {"width=9 height=2 bits=1", 3, 2},
      {"width=4 height=3 result=1", 3, 2},
      {"width=4 height=3 result=-1", 3, 2},
      {"width=4 height=3 result=-2147483648", 3, 2},
      {"width=5 height=4", -2, 7},  // partly off the screen
  };
  for (const DrawCase& c : cases) {
    TestScreen screen(ScreenWidth, ScreenHeight);
    screen->drawX = c.drawX;
    screen->drawY = c.drawY;
    screen.Fill(Background);
    PaletteTable table = MarkedPaletteTable();
    ScreenState before = StateOf(screen, table);
    std::string file = WritePicture(c.settings);
    // Cleared for every case, so the count of one GetPicture call below belongs to this load
    // alone.
    log.Clear();

    ASSERT_EQ(Load(screen, file, table), 0) << c.settings;
    EXPECT_NO_PLUGIN_LOADED();
    Shape shape = ShapeOf(Picture(c.settings));
    ExpectScreenShows(screen, &shape, c.drawX, c.drawY, c.settings);
    ExpectHandlesFreed(c.settings);

    std::vector<std::string> calls = log.Calls("GetPicture");
    ASSERT_EQ(calls.size(), 1u) << c.settings;
    // The plug-in must be told the size of the whole file, not of a part read to recognise it.
    EXPECT_EQ(Word(calls[0], "length"), std::to_string(Picture(c.settings).size())) << c.settings;
    EXPECT_EQ(Word(calls[0], "flags"), "1") << c.settings;

    ScreenState after = StateOf(screen, table);
    // More than 8 bits means no colours to take over, so everything but the pixels must be as
    // before, including the null or old palette handles.
    if (shape.bits > 8) {
      after.pixels = before.pixels;  // compared above
      ExpectSameState(before, after, c.settings + ": a picture of more than 8 bits leaves the palette alone");
      continue;
    }
    // The table takes the picture's colours; entries past them keep theirs.
    uint32_t colors = fake_picture::TableEntries(shape);
    PaletteTable marked = MarkedPaletteTable();
    for (uint32_t i = 0; i < 256; ++i)
      ASSERT_EQ(Rgb(table.entries[i]), i < colors ? fake_picture::TableColor(i) : Rgb(marked.entries[i]))
          << c.settings << ": palette table entry " << i;
    // The 24-bit screen keeps its entry count of 0: a palette of no entries.
    EXPECT_EQ(screen->paletteCount, 0) << c.settings;
    // Must come before the check for no entries, since a null handle would look like an empty
    // palette.
    ASSERT_NE(screen->palette, nullptr) << c.settings;
    EXPECT_TRUE(PaletteEntries(screen->palette).empty()) << c.settings;
    // The palette that was in the device context before the load has to be kept, so that it can be
    // selected back before the new one is deleted.
    EXPECT_EQ(screen->previousPalette, screen.originalPalette()) << c.settings;
    EXPECT_EQ(CurrentPalette(screen->memoryDC), screen->palette) << c.settings;
    EXPECT_EQ(after.colorTable, before.colorTable) << c.settings << ": not in palette mode";
  }
}

// A screen in palette mode with a colour table of its own, with guard entries
// after its 256.
class PaletteScreen {
 public:
  // Four equal bytes, so that the byte-wise fill in the constructor produces exactly this value in
  // each guard entry.
  static constexpr uint32_t Guard = 0xA5A5A5A5;
  explicit PaletteScreen(int32_t paletteCount) : screen(ScreenWidth, ScreenHeight, true) {
    // A grey ramp: entry i is i in all three colours, so an entry that the load left alone can be
    // told by its number. Entry 20, for example, is 0x141414.
    for (int i = 0; i < 256; ++i) colors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    std::memset(colors + 256, 0xA5, sizeof colors - 256 * sizeof(RGBQUAD));
    // The record points into this object, so a copy of a PaletteScreen would still use the first
    // one's table. Pass it by reference and keep it alive as long as its screen is in use.
    screen->colorTable = colors;
    screen->paletteCount = paletteCount;
    screen->drawX = 3;
    screen->drawY = 2;
    screen.Fill(BackgroundIndex);
  }
  // Compares all four bytes of the 16 guard entries, so a stray write to the reserved byte counts
  // too.
  bool GuardsIntact() const {
    for (int i = 256; i < 272; ++i)
      if (std::memcmp(&colors[i], &Guard, 4) != 0) return false;
    return true;
  }
  std::vector<uint32_t> DibColors() {
    // Starts at zero, so entries that the system does not fill in read as black and the result has
    // 256 entries in any case.
    RGBQUAD dib[256] = {};
    GetDIBColorTable(screen->memoryDC, 0, 256, dib);
    std::vector<uint32_t> rgb;
    for (const RGBQUAD& quad : dib) rgb.push_back(Rgb(quad));
    return rgb;
  }

  TestScreen screen;
  RGBQUAD colors[272];
};

struct PaletteCase {
  std::string settings;
  // What the host claims to have, which may be out of range. The load must bring it into 0 to 256:
  // -5 becomes 0, 300 and 0x7FFFFFFF become 256, and 16 stays.
  int32_t paletteCount;
  uint32_t entriesUsed;  // the count that the palette and the colour table take
};

// Follows the colours through three steps: from the picture into the palette table, from there
// into the host's colour table and the DIB section, and into a new logical palette. The picture's
// colour count limits the first step, the screen's paletteCount the others.
TEST_F(ImageLoadTest, PaletteModeRebuildsTheColourTableAndPaletteFromTheScreensCount) {
  const PaletteCase cases[] = {
      {"width=8 height=5 bits=8 colors=256", 256, 256},
      // 16 colours from the picture; the screen's 256 entries still count.
      {"width=8 height=5 bits=4", 256, 256},
      {"width=8 height=5 bits=8 colors=256", 16, 16},
      {"width=8 height=5 bits=8 colors=256", 300, 256},
      {"width=8 height=5 bits=8 colors=256", 0x7FFFFFFF, 256},
      {"width=8 height=5 bits=8 colors=256", -5, 0},
      {"width=8 height=5 bits=8 colors=300", 256, 256},
  };
  for (const PaletteCase& c : cases) {
    std::string what = c.settings + " count " + std::to_string(c.paletteCount);
    PaletteScreen host(c.paletteCount);
    TestScreen& screen = host.screen;
    PaletteTable table = MarkedPaletteTable();
    std::string file = WritePicture(c.settings);
    ASSERT_EQ(Load(screen, file, table), 0) << what;
    EXPECT_NO_PLUGIN_LOADED();

    Shape shape = ShapeOf(Picture(c.settings));
    // A picture may declare more colours than the table holds; of 300, only the first 256 can be
    // taken over.
    uint32_t pictureColors = std::min<uint32_t>(fake_picture::TableEntries(shape), 256);
    PaletteTable marked = MarkedPaletteTable();
    std::vector<uint32_t> expectedTable;
    for (uint32_t i = 0; i < 256; ++i)
      expectedTable.push_back(i < pictureColors ? fake_picture::TableColor(i) : Rgb(marked.entries[i]));
    std::vector<uint32_t> tableRgb;
    for (const PaletteEntryRgb& entry : table.entries) tableRgb.push_back(Rgb(entry));
    EXPECT_EQ(tableRgb, expectedTable) << what << ": palette table";

    // The colour table and the palette take the first entriesUsed table entries.
    EXPECT_EQ(screen->paletteCount, int32_t(c.entriesUsed)) << what;
    EXPECT_TRUE(host.GuardsIntact()) << what << ": written past the colour table";
    for (uint32_t i = 0; i < 256; ++i) {
      const RGBQUAD& quad = host.colors[i];
      // Past the count the host's table must keep its grey ramp, even though the palette table has
      // new colours there.
      uint32_t expected = i < c.entriesUsed ? expectedTable[i] : (i << 16) | (i << 8) | i;
      ASSERT_EQ(Rgb(quad), expected) << what << ": colour table entry " << i;
      ASSERT_EQ(quad.rgbReserved, 0) << what << ": colour table entry " << i;
    }
    // Only the entries within the count are compared; nothing is required of the DIB section's
    // colours after them.
    std::vector<uint32_t> dib = host.DibColors();
    for (uint32_t i = 0; i < c.entriesUsed; ++i)
      ASSERT_EQ(dib[i], expectedTable[i]) << what << ": the DIB section's colour " << i;
    ASSERT_NE(screen->palette, nullptr) << what;
    std::vector<PALETTEENTRY> entries = PaletteEntries(screen->palette);
    ASSERT_EQ(entries.size(), c.entriesUsed) << what;
    for (uint32_t i = 0; i < c.entriesUsed; ++i) {
      ASSERT_EQ(Rgb(entries[i]), expectedTable[i]) << what << ": palette entry " << i;
      // PC_NOCOLLAPSE asks the system to give each entry a slot of its own in the system palette
      // while free ones remain, instead of merging it with an equal colour.
      ASSERT_EQ(entries[i].peFlags, PC_NOCOLLAPSE) << what << ": palette entry " << i;
    }
    EXPECT_EQ(CurrentPalette(screen->memoryDC), screen->palette) << what;
    EXPECT_EQ(screen->previousPalette, screen.originalPalette()) << what;

    // With the colours in the DIB section's table, each pixel is its index.
    if (c.entriesUsed >= fake_picture::UsedIndices(shape)) {
      ExpectIndicesShow(screen, shape, 3, 2, what);
      // The picture's top-left pixel read as a colour, which ties the right index to the right
      // table entry.
      EXPECT_EQ(screen.Pixel(3, 2), fake_picture::PixelRgb(shape, 0, 0)) << what;
    }
  }
}

TEST_F(ImageLoadTest, TwoPicturesInARowReplaceThePaletteAndKeepTheDCsOwnAsPrevious) {
  PaletteScreen host(256);
  TestScreen& screen = host.screen;
  PaletteTable table = MarkedPaletteTable();
  ASSERT_EQ(Load(screen, WritePicture("width=6 height=4 bits=8 colors=256", "first.fak"), table), 0);
  HPALETTE first = screen->palette;
  ASSERT_NE(first, nullptr);
  // The first picture covers columns 3 to 8 and rows 2 to 5, the second only 3 to 7 and 2 to 4.
  // Without this fill the first one's edge would remain beside the second and fail the check.
  screen.Fill(BackgroundIndex);
  ASSERT_EQ(Load(screen, WritePicture("width=5 height=3 bits=4", "second.fak"), table), 0);
  HPALETTE second = screen->palette;
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  // GetObjectType gives 0 for a handle that no longer names an object.
  EXPECT_EQ(GetObjectType(first), 0u) << "the first picture's palette is deleted";
  EXPECT_EQ(GetObjectType(second), DWORD(OBJ_PAL));
  EXPECT_EQ(CurrentPalette(screen->memoryDC), second);
  // Still the device context's own palette. If the second load recorded the palette it found
  // selected, this would be the first picture's, which is deleted by now.
  EXPECT_EQ(screen->previousPalette, screen.originalPalette());
  ExpectIndicesShow(screen, ShapeOf(Picture("width=5 height=3 bits=4")), 3, 2, "second picture");

  // A 24-bit picture then leaves all palette state as the second left it.
  ScreenState before = StateOf(screen, table);
  ASSERT_EQ(Load(screen, WritePicture("width=4 height=3", "third.fak"), table), 0);
  ScreenState after = StateOf(screen, table);
  after.pixels = before.pixels;
  ExpectSameState(before, after, "24-bit after 4-bit");
  // An equal handle in the compared states does not prove that the palette still exists, so its
  // type is asked for as well.
  EXPECT_EQ(GetObjectType(second), DWORD(OBJ_PAL));
}

// ---------------------------------------------------------------- window

struct WindowCase {
  const char* what;
  std::string settings;
  // Any nonzero value asks for the copy, -1 included.
  int16_t autoRedraw;
  // A value of 2 suppresses the copy even when autoRedraw asks for it; 0 and 5 do not.
  int32_t screenMode;
  bool hostBytesAroundAutoRedraw;  // the host's own bytes 72-77 nonzero
  bool copied;
};

// All cases share one screen, so palettes made by the 8-bit cases stay for the later ones.
// Whatever a case compares against is therefore set or read anew before its load.
TEST_F(ImageLoadTest, CopiesTheViewToTheWindowOnlyWhenAskedAndAlwaysInvalidates) {
  const WindowCase cases[] = {
      {"autoRedraw", "width=8 height=6", 1, 0, false, true},
      {"autoRedraw with a palette", "width=8 height=6 bits=8 colors=256", 1, 0, false, true},
      {"autoRedraw -1, screenMode 5", "width=8 height=6", -1, 5, false, true},
      {"no autoRedraw", "width=8 height=6", 0, 0, false, false},
      {"no autoRedraw, host bytes beside it set", "width=8 height=6 bits=8 colors=256", 0, 0, true, false},
      {"screenMode 2", "width=8 height=6", 1, 2, false, false},
      {"screenMode 2 with a palette", "width=8 height=6 bits=8 colors=256", 1, 2, false, false},
  };
  constexpr uint32_t WindowColor = 0x0F1F2F;
  TestScreen screen(ScreenWidth, ScreenHeight, false, true);
  screen->drawX = 2;
  screen->drawY = 1;
  // The view starts at screen pixel (1, 2) and is 6 by 4, while the picture covers columns 2 to 9
  // and rows 1 to 6. Window column 0 thus shows background and columns 1 to 5 show the picture, so
  // mixing up view and drawing position is noticed.
  screen->viewX = 1;
  screen->viewY = 2;
  screen->viewWidth = 6;
  screen->viewHeight = 4;
  screen.ShowWindow();
  for (const WindowCase& c : cases) {
    screen.Fill(Background);
    screen->autoRedraw = c.autoRedraw;
    screen->screenMode = c.screenMode;
    // Nonzero bytes beside a zero autoRedraw: code that reads the field wider than its 16 bits
    // would see a nonzero value and copy.
    std::memset(screen->hostOwned72, c.hostBytesAroundAutoRedraw ? 0x7F : 0, sizeof screen->hostOwned72);
    screen.FillWindow(WindowColor);
    // Clears any update region left by the previous case, so that an invalidation found afterwards
    // comes from this load.
    screen.ValidateWindow();
    HPALETTE windowPalette = screen.WindowPalette();
    PaletteTable table = MarkedPaletteTable();

    ASSERT_EQ(Load(screen, WritePicture(c.settings), table), 0) << c.what;
    EXPECT_NO_PLUGIN_LOADED();
    EXPECT_TRUE(screen.WindowInvalidated()) << c.what;
    EXPECT_FALSE(screen.WindowErasePending()) << c.what << ": invalidated without erasing";
    EXPECT_EQ(screen.WindowPalette(), windowPalette) << c.what << ": the window's palette is selected back";
    for (int y = 0; y < ScreenHeight; ++y)
      for (int x = 0; x < ScreenWidth; ++x) {
        bool inView = x < 6 && y < 4;
        // Outside the 6 by 4 view, and everywhere when nothing is to be copied, the window must
        // keep the colour it was filled with.
        uint32_t expected = c.copied && inView ? screen.Pixel(x + 1, y + 2) : WindowColor;
        if (screen.WindowPixel(x, y) != expected) {
          ADD_FAILURE() << c.what << ": window pixel (" << x << ", " << y << ") is " << std::hex
                        << screen.WindowPixel(x, y) << ", not " << expected;
          // Ends the outer loop as well, so one wrong pixel is reported and the next case still
          // runs; a return would skip the remaining cases.
          y = ScreenHeight;
          break;
        }
      }
  }
  // The erase probe itself tells an erasing invalidation apart.
  InvalidateRect(screen->window, nullptr, TRUE);
  EXPECT_TRUE(screen.WindowErasePending());
}

// ---------------------------------------------------------------- failures

struct FailureCase {
  const char* what;
  std::string file;      // written as pic.fak unless noFile; empty: an empty file
  bool noFile;
  const char* chosen;    // SetSpiName mode 0 before the load, or null
  // 13 for a file that is not found, 7 for an empty one, 12 for a plug-in or picture that fails,
  // and -1 when no plug-in takes the file. The last has no reason to check.
  int32_t expected;
  const char* reason;    // what the reason line says for a positive result
};

// The checks must all happen before the first change to the screen, the palette table or the
// window, since nothing here may need undoing. Each case begins with a successful load, so that
// the screen has a palette that could wrongly be replaced or deleted.
TEST_F(ImageLoadTest, EveryFailureBeforeTheDrawingLeavesTheScreenUntouched) {
  // Expected for information blocks that are too small: 256 colours need 40 + 256 * 4 = 1064
  // bytes, so 1060 lacks one entry; 16 colours need 104, so 100 does; three bit masks need 40 + 12
  // = 52. Four colours declared by a 24-bit picture count too, and need 56.
  const char* const badBlocks = "GetPicture gave a picture whose blocks do not hold what its header describes";
  // Row sizes include padding: 5 pixels of 24 bits take 16 bytes, so three rows need 48 and 47 is
  // short; at 8 bits they take 8, so 24 are needed and 23 is short. A picture of 65536 by 65536 at
  // 32 bits needs 2^34 bytes, which a 32-bit product would wrap to 0 and so accept. A height of
  // -2147483648 has no positive counterpart in 32 bits.
  const FailureCase cases[] = {
      {"missing file", "", true, nullptr, 13, "pic.fak\" is neither in the data pack nor on disk"},
      {"empty file", "", false, nullptr, 7, "pic.fak\" is empty"},
      {"no plug-in accepts", FakeFile("accept=nobody.spi"), false, nullptr, -1, ""},
      {"the chosen plug-in declines", Picture("width=4 height=3"), false, "other.spi", -1, ""},
      {"the chosen plug-in does not load", Picture("width=4 height=3"), false, "broken.spi", 12,
       "the chosen plug-in broken.spi does not load"},
      {"no GetPicture", FakeFile("accept=nogp.spi width=4 height=3"), false, nullptr, 12, "nogp.spi has no GetPicture"},
      {"GetPicture gives 2", Picture("width=4 height=3 bits=8 result=2"), false, nullptr, 12,
       "img.spi GetPicture gave 2 (unknown format)"},
      {"GetPicture gives 5 and sets both handles", Picture("width=4 height=3 bits=8 result=5 failhandles=1"), false,
       nullptr, 12, "img.spi GetPicture gave 5 (memory error)"},
      {"no information handle", Picture("width=4 height=3 bits=8 empty=info"), false, nullptr, 12,
       "GetPicture gave 0 but no picture information"},
      {"no bits handle", Picture("width=4 height=3 bits=8 empty=bits"), false, nullptr, 12,
       "GetPicture gave 0 but no pixels"},
      {"information block of 20 bytes", Picture("width=4 height=3 infosize=20"), false, nullptr, 12, badBlocks},
      {"information block of no bytes", Picture("width=4 height=3 infosize=0"), false, nullptr, 12, badBlocks},
      {"colour table one entry short", Picture("width=4 height=3 bits=8 colors=256 infosize=1060"), false, nullptr,
       12, badBlocks},
      {"16-colour table one entry short", Picture("width=4 height=3 bits=4 infosize=100"), false, nullptr, 12,
       badBlocks},
      {"bit masks missing", Picture("width=4 height=3 bits=32 compression=3 infosize=40"), false, nullptr, 12,
       badBlocks},
      {"header size beyond the block", Picture("width=4 height=3 headersize=124"), false, nullptr, 12, badBlocks},
      {"24-bit picture declaring colours it lacks", Picture("width=4 height=3 colors=4 infosize=40"), false, nullptr,
       12, badBlocks},
      {"header size below 40", Picture("width=4 height=3 headersize=12"), false, nullptr, 12, badBlocks},
      {"rows one byte short", Picture("width=5 height=3 bitssize=47"), false, nullptr, 12, badBlocks},
      {"top-down rows one byte short", Picture("width=5 height=3 topdown=1 bitssize=47"), false, nullptr, 12,
       badBlocks},
      {"8-bit rows one byte short", Picture("width=5 height=3 bits=8 bitssize=23"), false, nullptr, 12, badBlocks},
      {"rows of 2^34 bytes", Picture("width=65536 height=65536 bits=32 bitssize=64"), false, nullptr, 12, badBlocks},
      {"largest width and height", Picture("width=2147483647 height=2147483647 bitssize=64"), false, nullptr, 12,
       badBlocks},
      {"largest top-down height", Picture("width=1 height=-2147483648 bitssize=64"), false, nullptr, 12, badBlocks},
  };
  PaletteScreen host(256);
  TestScreen& screen = host.screen;
  // Makes a copy to the window due, so that a failed load which still went on to refresh would be
  // noticed.
  screen->autoRedraw = 1;
  screen.ShowWindow();
  for (const FailureCase& c : cases) {
    // A screen that has a palette already, so that a replacement shows.
    PaletteTable table = MarkedPaletteTable();
    // Takes back the plug-in chosen by an earlier case; with other.spi still chosen, the preparing
    // load of earlier.fak would be declined.
    ASSERT_EQ(dll.SetSpiName(0, "", 0, 0), 0);
    ASSERT_EQ(Load(screen, WritePicture("width=3 height=3 bits=8 colors=256", "earlier.fak"), table), 0);
    screen.Fill(BackgroundIndex);
    // Marks the table again after the preparing load, so that any entry the failing load writes
    // shows.
    table = MarkedPaletteTable();
    // The preparing load invalidated the window, which must not be blamed on the failing one.
    screen.ValidateWindow();
    ScreenState before = StateOf(screen, table);

    std::string name = scratch / "pic.fak";
    // The result is ignored, as the file may not exist yet. Deleting it first is what makes the
    // missing-file case real.
    DeleteFileA(name.c_str());
    if (!c.noFile) scratch.Write("pic.fak", c.file);
    if (c.chosen != nullptr) {
      ASSERT_EQ(dll.SetSpiName(0, c.chosen, 0, 0), 0) << c.what;
    }
    // Without this, HandlesGiven would find the preparing load's GetPicture call in the cases that
    // never reach their own.
    log.Clear();
    EXPECT_EQ(Load(screen, name, table), c.expected) << c.what;
    if (c.expected > 0) {
      EXPECT_REASON(c.reason) << c.what;
    }
    EXPECT_NO_PLUGIN_LOADED();
    ExpectSameState(before, StateOf(screen, table), c.what);
    EXPECT_FALSE(screen.WindowInvalidated()) << c.what;
    ExpectHandlesFreed(c.what);
    // Windows refuses to delete a file that is open without delete sharing, so a successful
    // deletion shows that the load closed it.
    if (!c.noFile) {
      EXPECT_TRUE(DeleteFileA(name.c_str())) << c.what << ": the file stays open";
    }
  }
}

TEST_F(ImageLoadTest, BeforeAnySpiInitAPictureThatExistsGivesMinusOne) {
  // SetUp has already called SpiInit, so the DLL is loaded afresh to get back to the state before
  // it.
  dll.Unload();
  dll.Load();
  TestScreen screen(ScreenWidth, ScreenHeight);
  screen.Fill(Background);
  PaletteTable table = MarkedPaletteTable();
  ScreenState before = StateOf(screen, table);
  // The file exists, so the result is the one for "no plug-in accepts" and not the one for a
  // missing file.
  EXPECT_EQ(Load(screen, WritePicture("width=4 height=3 bits=8"), table), -1);
  ExpectSameState(before, StateOf(screen, table), "before SpiInit");
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ImageLoadTest, NullScreenOrPaletteTableGives12AndFreesThePicture) {
  TestScreen screen(ScreenWidth, ScreenHeight);
  PaletteTable table = MarkedPaletteTable();
  std::string picture = WritePicture("width=4 height=3 bits=8");
  // Each pointer is left out in turn with the other one valid, so that the two reasons can be told
  // apart.
  EXPECT_EQ(dll.ImageLoad(nullptr, picture.c_str(), 0, &table), 12);
  EXPECT_REASON("no screen to draw with");
  ExpectHandlesFreed("null screen");
  EXPECT_EQ(dll.ImageLoad(screen.record(), picture.c_str(), 0, nullptr), 12);
  EXPECT_REASON("no palette table to draw with");
  ExpectHandlesFreed("null palette table");
  // An 8-bit picture would have given the screen a palette, so a null one shows that neither call
  // got that far.
  EXPECT_EQ(screen->palette, nullptr);
}

// Wide pictures of 8 bits per pixel or fewer are drawn in bands of rows
// (the system converts what it is given whole): every band lands at its
// place, bottom-up and top-down, at any drawing position.
TEST_F(ImageLoadTest, WidePalettePicturesDrawnInBandsShowWhole) {
  // Rows take 8192, 4096 and 1024 bytes at 8, 4 and 1 bits. The height of 31 is prime, so any band
  // height between 1 and 31 leaves a shorter last band, whose place is the easiest to get wrong.
  for (const char* settings : {"width=8192 height=45 bits=8 colors=256", "width=8192 height=45 bits=8 topdown=1",
                               "width=8192 height=31 bits=4", "width=8192 height=33 bits=1 topdown=1"}) {
    for (int at : {0, 3}) {
      // At position 3 the 45-row picture ends at row 47, so 50 rows show every band whole. Only
      // the leftmost columns of the picture fit on the screen.
      TestScreen screen(ScreenWidth, 50);
      screen.Fill(Background);
      screen->drawX = at;
      screen->drawY = at;
      PaletteTable table = MarkedPaletteTable();
      std::string picture = Picture(settings);
      scratch.Write("wide.fak", picture);
      ASSERT_EQ(Load(screen, scratch / "wide.fak", table), 0) << settings;
      Shape shape = fake_picture::ShapeOf(picture);
      ExpectScreenShows(screen, &shape, at, at, settings);
    }
  }
}

// A screen whose window is 0 is drawn into its memory DC only: the device
// context of window 0 is the desktop's, and invalidating window 0
// invalidates every window on the desktop.
TEST_F(ImageLoadTest, AScreenWithoutAWindowTouchesNoOtherWindow) {
  TestScreen bystander(ScreenWidth, ScreenHeight);
  bystander.ShowWindow();
  // With nothing left to update, an invalidation found at the end can only have come after this
  // point.
  bystander.ValidateWindow();
  TestScreen screen(ScreenWidth, ScreenHeight);
  screen.Fill(Background);
  screen->window = nullptr;
  // Asks for the copy to the window, so that the load has to skip it because of the window and not
  // for want of a request.
  screen->autoRedraw = 1;
  PaletteTable table = MarkedPaletteTable();
  std::string picture = Picture("width=4 height=3");
  scratch.Write("pic.fak", picture);
  ASSERT_EQ(Load(screen, scratch / "pic.fak", table), 0);
  Shape shape = fake_picture::ShapeOf(picture);
  ExpectScreenShows(screen, &shape, 0, 0, "window 0");
  EXPECT_FALSE(bystander.WindowInvalidated()) << "another window was invalidated";
}

// A picture of no size, and one with a compression value that the system does not draw, are not
// failures: the result is 0 and the steps after the drawing still run.
TEST_F(ImageLoadTest, ADrawingOfNoScanLinesGivesZeroAndStillRefreshesAndFrees) {
  TestScreen screen(ScreenWidth, ScreenHeight);
  screen.Fill(Background);
  screen.ShowWindow();
  for (const char* settings : {"width=0 height=0", "width=4 height=3 compression=9"}) {
    screen.ValidateWindow();
    PaletteTable table = MarkedPaletteTable();
    log.Clear();
    EXPECT_EQ(Load(screen, WritePicture(settings), table), 0) << settings;
    ExpectScreenShows(screen, nullptr, 0, 0, settings);
    EXPECT_TRUE(screen.WindowInvalidated()) << settings;
    ExpectHandlesFreed(settings);
    // Both handles must really have been given, as otherwise the check that they are freed would
    // have had nothing to look at.
    ASSERT_EQ(HandlesGiven().size(), 2u) << settings;
  }
}

// ---------------------------------------------------------------- data pack

// The scratch folder as the current folder, so that one name can be both a
// pack member and a file on disk.
class InScratchFolder {
 public:
  // Turns the scratch path into an absolute one while the old current folder still applies. From
  // then on, relative names in the test refer to the scratch folder.
  explicit InScratchFolder(const ScratchFolder& scratch) {
    char absolute[MAX_PATH];
    GetFullPathNameA(scratch.path().c_str(), sizeof absolute, absolute, nullptr);
    SetCurrentDirectoryA(absolute);
  }
  // Windows does not remove a folder that is a process's current one, so this has to run before
  // the scratch folder is cleaned up. As a local of the test, the object is destroyed before the
  // fixture is.
  ~InScratchFolder() { SetCurrentDirectoryA(ProgramFolder().c_str()); }
};

TEST_F(ImageLoadTest, ANameHeldByThePackAndTheDiskDecodesThePacksCopy) {
  char plugins[MAX_PATH];
  // Must come before the change of folder: a relative plug-in path would otherwise be looked up
  // inside the scratch folder.
  GetFullPathNameA((scratch / "plugins").c_str(), sizeof plugins, plugins, nullptr);
  InScratchFolder inScratch(scratch);
  std::string packed = Picture("width=3 height=2 bits=4");
  std::string onDisk = Picture("width=6 height=5 bits=8 colors=256");
  // The temporary stream closes at the end of the statement, so the file is complete when SpiInit
  // opens it. The 700 here must match the one in the locator text below. The extra member in front
  // keeps pic.fak from being found merely by being first.
  std::ofstream("host.exe", std::ios::binary)
      << PackInHostFile(WritePack({{"other.bin", "x"}, {"pic.fak", packed}}), 700);
  std::ofstream("pic.fak", std::ios::binary) << onDisk;
  // Initialises again, this time with a pack, in place of the empty locator that SetUp gave.
  ASSERT_EQ(dll.SpiInit(0, plugins, 0, PackLocatorText("host.exe", 700).c_str()), -1);

  TestScreen screen(ScreenWidth, ScreenHeight);
  screen->drawX = 4;
  screen->drawY = 3;
  screen.Fill(Background);
  PaletteTable table = MarkedPaletteTable();
  log.Clear();
  ASSERT_EQ(Load(screen, "pic.fak", table), 0);
  Shape shape = ShapeOf(packed);
  ExpectScreenShows(screen, &shape, 4, 3, "the pack's picture");
  // Entry 15 is the last of the packed picture's 16 colours and entry 16 the first that must keep
  // its mark. The 256-colour picture on disk would have replaced both.
  EXPECT_EQ(Rgb(table.entries[15]), fake_picture::TableColor(15));
  EXPECT_EQ(Rgb(table.entries[16]), Rgb(MarkedPaletteTable().entries[16])) << "16 colours, not 256";
  std::vector<std::string> calls = log.Calls("GetPicture");
  ASSERT_EQ(calls.size(), 1u);
  // The length is the member's own size, so the plug-in gets neither the disk file nor the rest of
  // the pack.
  EXPECT_EQ(Word(calls[0], "length"), std::to_string(packed.size()));
  EXPECT_TRUE(DeleteFileA("host.exe")) << "the pack stays open";
}

}  // namespace
