// What the reliability tests share: the host's buffers between guard
// bytes, a screen whose record lies between guard bytes with its
// host-owned fields marked, and a fixture with a plug-in folder, a pack,
// pictures and archives of every kind, and a temporary folder of its own
// for the scan's "spi" files.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "support/bench.h"
#include "support/host_screen.h"

// `size` bytes of the host's between guard bytes.
class GuardedBytes {
 public:
  static constexpr size_t GuardSize = 64;
  static constexpr uint8_t GuardValue = 0xA5;
  explicit GuardedBytes(size_t size, uint8_t fill = 0xCC)
      : size_(size), bytes_(size + 2 * GuardSize, GuardValue) {
    std::memset(bytes_.data() + GuardSize, fill, size);
  }
  uint8_t* data() { return bytes_.data() + GuardSize; }
  template <class T>
  T* as() {
    return reinterpret_cast<T*>(data());
  }
  size_t size() const { return size_; }
  bool GuardsIntact() const {
    for (size_t i = 0; i < GuardSize; ++i)
      if (bytes_[i] != GuardValue || bytes_[GuardSize + size_ + i] != GuardValue) return false;
    return true;
  }

 private:
  size_t size_;
  std::vector<uint8_t> bytes_;
};

// A test screen whose record, as the library sees it, lies between guard
// bytes with every field that the library does not own marked, and whose
// colour table (256 entries) lies between guard bytes too.
class GuardedScreen {
 public:
  GuardedScreen(int width, int height, bool paletteMode);
  ~GuardedScreen();
  HostScreen* record() { return record_.as<HostScreen>(); }
  TestScreen& screen() { return screen_; }
  // The guards and the host-owned fields are as they were.
  bool Intact();

 private:
  TestScreen screen_;
  GuardedBytes record_{sizeof(HostScreen)};
  GuardedBytes colorTable_{256 * sizeof(RGBQUAD)};
  std::vector<uint8_t> hostOwned_;
};

// The host's buffers that the exports write, each between guard bytes: a
// palette-mode or 24-bit screen, the palette table, GetArcFiles' count,
// GetSpiInfo's pattern buffer, a string variable and a string array of
// three elements.
struct HostBuffers {
  HostBuffers(bool paletteMode, int16_t textLength, int16_t nameLength)
      : screen(16, 12, paletteMode), text(1, textLength), names(3, nameLength) {}
  GuardedScreen screen;
  GuardedBytes table{sizeof(PaletteTable)}, count{sizeof(int32_t)}, pattern{127};
  TestVariable text, names;

  HostScreen* record() { return screen.record(); }
  PaletteTable* palette() { return table.as<PaletteTable>(); }
  int32_t* memberCount() { return count.as<int32_t>(); }
  char* patternBuffer() { return reinterpret_cast<char*>(pattern.data()); }
  bool Intact() {
    return screen.Intact() && table.GuardsIntact() && count.GuardsIntact() && pattern.GuardsIntact() &&
           text.GuardsIntact() && names.GuardsIntact();
  }
};

// A DllTest with the scan's temporary folder set to a folder of its own
// (TMP), checked empty after each test.
class PrivateTempTest : public DllTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::vector<std::string> TempFiles() const;
  std::string tempFolder;
};

// Plug-ins, pack and files that the soak and the hostile tests use, all
// plug-ins without the C++ runtime (tests/fake_plugins/hostile_plugin.h):
//   plugins\img.spi and hostile.spi (hostile image), unended.spi (texts
//   without NUL), arc.spi (hostile archive), broken.spi (no library)
//   host.dat: a pack at byte 512 holding title.fak (8-bit) and pics.far
//   pic.fak (24-bit), pal.fak (8-bit), empty.fak, stranger.fak (nobody
//   accepts), damaged.fak (GetPicture fails), short.fak (rows cut short),
//   same.fak (one handle for both blocks), pics.far (the pack's archive)
class WorkbenchTest : public PrivateTempTest {
 protected:
  void SetUp() override;
  std::string pluginFolder;  // without a trailing backslash
  std::string locator;       // the pack's locator
  static const char* const ArchiveMembers[];
};
