// Twenty thousand mixed export calls in one process (pictures from disk
// and pack, archives, information, scans, failures of every kind, hostile
// plug-in outputs): afterwards the process holds what it held after the
// first hundred calls, and no "spi" temporary file remains.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "process_resources.h"
#include "reliability_fixture.h"

namespace {

// One export call with a label for the failure message and the exact result it must give at its
// place in the round.
struct SoakCall {
  std::string what;
  std::function<int32_t()> call;
  int32_t expected;
};

class SoakTest : public WorkbenchTest {};

TEST_F(SoakTest, TwentyThousandMixedCallsLeaveTheProcessAsAfterTheFirstHundred) {
  // One set of buffers serves all the calls, so damage by any of them lasts until the check at the
  // end. The array elements have length 4, shorter than member names such as "sun.fak".
  HostBuffers host(true, 16, 4);
  auto* palette = host.palette();
  auto* memberCount = host.memberCount();
  // The path is captured by value because the parameter is gone when the call runs. The buffers
  // are captured by reference and must outlive the list.
  auto image = [&](const std::string& path, int32_t expected) {
    return SoakCall{"ImageLoad " + path, [&, path] { return dll.ImageLoad(host.record(), path.c_str(), 0, palette); },
                    expected};
  };
  // Only the pointer is captured, so `name` must be a string literal or otherwise outlive the
  // list.
  auto choose = [&](const char* name, int32_t mode, int32_t expected) {
    return SoakCall{std::string("SetSpiName ") + name, [&, name, mode] { return dll.SetSpiName(0, name, mode, 0); },
                    expected};
  };
  auto info = [&](int32_t mode, int32_t expected) {
    return SoakCall{"GetSpiInfo mode " + std::to_string(mode),
                    [&, mode] { return dll.GetSpiInfo(host.text.record(), mode, 0, host.patternBuffer()); },
                    expected};
  };
  auto member = [&](const char* name, int32_t expected) {
    return SoakCall{std::string("ArcImageLoad ") + name,
                    [&, name] { return dll.ArcImageLoad(host.record(), name, 0, palette); }, expected};
  };
  const std::string pics = scratch / "pics.far", picture = scratch / "pic.fak";
  // Order matters: each result depends on the state left by the calls before it. pic.fak gives 0
  // while plug-ins are known but -1 after SpiExit, and GetSpiInfo mode 1 gives 0 with img.spi
  // chosen but 12 once the choice is cleared. The round ends with SpiExit, so the next one starts
  // afresh with SpiInit.
  const std::vector<SoakCall> calls = {
      {"SpiInit", [&] { return dll.SpiInit(0, pluginFolder.c_str(), 0, locator.c_str()); }, -3},
      image(scratch / "pic.fak", 0),
      image("title.fak", 0),  // from the pack
      image("Title.FAK", 0),
      image(scratch / "missing.fak", 13),
      image(scratch / "empty.fak", 7),
      image(scratch / "stranger.fak", -1),
      image(scratch / "damaged.fak", 12),
      image(scratch / "short.fak", 12),
      image(scratch / "same.fak", 12),
      image(scratch / "pal.fak", 0),
      choose("img.spi", 1, 0),
      image(scratch / "pic.fak", 0),
      image(scratch / "same.fak", -1),
      info(1, 0),
      info(3, 0),
      choose("unended.spi", 2, 0),
      info(2, 0),
      choose("gone.spi", 0, 12),
      choose("", 0, 0),
      info(0, 0),
      info(1, 12),
      {"SetArcName pics.far", [&] { return dll.SetArcName(0, "pics.far", 0, 0); }, 0},
      {"GetArcFiles", [&] { return dll.GetArcFiles(memberCount, "", 0, 0); }, -13},
      {"GetArcStr", [&] { return dll.GetArcStr(host.names.record(), "", 0, 0); }, 0},
      member("sun.fak", 0),
      member("PICS\\MOON.FAK", 0),
      member("note.txt", -1),
      member("missing.fak", 12),
      {"GetArcFiles of a picture", [&] { return dll.GetArcFiles(memberCount, picture.c_str(), 0, 0); }, 0},
      {"GetArcStr of a missing archive", [&] { return dll.GetArcStr(host.names.record(), "missing.far", 0, 0); }, 13},
      {"SetArcName of a missing archive", [&] { return dll.SetArcName(0, "missing.far", 0, 0); }, 13},
      {"SetArcName on disk", [&] { return dll.SetArcName(0, pics.c_str(), 0, 0); }, 0},
      {"SpiExit", [&] { return dll.SpiExit(0, 0, 0, 0); }, 0},
      image(scratch / "pic.fak", -1),
      {"GetArcFiles without plug-ins", [&] { return dll.GetArcFiles(memberCount, "", 0, 0); }, 0},
      {"SpiExit again", [&] { return dll.SpiExit(0, 0, 0, 0); }, 0},
  };
  // The list has 37 calls, so two rounds take 74. The baseline then includes what a first use of
  // each call sets up for good.
  ASSERT_LT(calls.size() * 2, 100u) << "the first hundred calls make each call at least twice";

  constexpr int TotalCalls = 20000, BaselineCalls = 100;
  ProcessResources afterFirstHundred;
  int made = 0;
  for (; made < TotalCalls; ++made) {
    // Call 99 is entry 25 and call 19999 is entry 19. Both measurements thus fall between a
    // round's SpiInit and its SpiExit; adding or removing entries moves them.
    const SoakCall& c = calls[made % calls.size()];
    int32_t result = c.call();
    // Stops at the first wrong result, since later calls build on the state it should have left.
    if (result != c.expected) {
      ADD_FAILURE() << "call " << made << ", " << c.what << ": " << result << ", not " << c.expected;
      break;
    }
    // `made` counts from 0, so the hundredth call has just returned when it is 99.
    if (made + 1 == BaselineCalls) afterFirstHundred = MeasureResources();
  }
  ProcessResources atEnd = MeasureResources();
  std::printf("after %d calls: %s\nafter %d calls: %s\n", BaselineCalls,
              testing::PrintToString(afterFirstHundred).c_str(), made,
              testing::PrintToString(atEnd).c_str());
  // Fails after an early stop too, as `made` then stays below the total.
  EXPECT_EQ(made, TotalCalls);

  // A leak on any one kind of call would show some two hundred times over.
  EXPECT_LE(atEnd.handles, afterFirstHundred.handles);
  EXPECT_LE(atEnd.gdiObjects, afterFirstHundred.gdiObjects);
  EXPECT_LE(atEnd.modules, afterFirstHundred.modules);
  // About 537 rounds follow the baseline, so one block lost per round exceeds the allowance of 50
  // many times over.
  EXPECT_LE(atEnd.heapBlocks, afterFirstHundred.heapBlocks + 50);
  // The allowance of 1 MiB comes to about 1950 bytes per round; a smaller steady loss has to show
  // in the block count instead.
  EXPECT_LE(atEnd.privateBytes, afterFirstHundred.privateBytes + 1024 * 1024);
  // The last round has passed SpiInit but not SpiExit, so this holds with a scanned plug-in
  // folder, not just after shutdown.
  EXPECT_NO_PLUGIN_LOADED();
  EXPECT_EQ(TempFiles(), std::vector<std::string>());
  EXPECT_TRUE(host.Intact());
}

}  // namespace
