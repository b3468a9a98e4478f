// A host that loads Tavrospi.dll again for every script run: 300 loads and
// frees in one process, with a scan, pictures from the pack and from disk
// and SpiExit in every tenth, keep no TLS slot, handle or memory. A DLL
// built with the C++ exception runtime kept one TLS slot of every load.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "process_resources.h"
#include "reliability_fixture.h"

namespace {

class LoadFreeTest : public WorkbenchTest {};

TEST_F(LoadFreeTest, ThreeHundredLoadsAndFreesKeepNoTlsSlotHandleOrMemory) {
  dll.Unload();
  const std::string picture = scratch / "pic.fak";
  TestScreen screen(8, 6);
  PaletteTable table{};
  constexpr int Loads = 300, BaselineLoads = 30;
  const uint32_t tlsBefore = NextFreeTlsIndex();
  ProcessResources baseline;
  for (int load = 0; load < Loads; ++load) {
    dll.Load();
    ASSERT_NE(dll.module, nullptr) << "load " << load;
    if (load % 10 == 0) {
      ASSERT_EQ(dll.SpiInit(0, pluginFolder.c_str(), 0, locator.c_str()), -3) << "load " << load;
      ASSERT_EQ(dll.ImageLoad(screen.record(), "title.fak", 0, &table), 0) << "load " << load;  // from the pack
      ASSERT_EQ(dll.ImageLoad(screen.record(), picture.c_str(), 0, &table), 0) << "load " << load;
      ASSERT_EQ(dll.SpiExit(0, 0, 0, 0), 0) << "load " << load;
    }
    dll.Unload();
    if (load + 1 == BaselineLoads) baseline = MeasureResources();
  }
  ProcessResources atEnd = MeasureResources();
  const uint32_t tlsAfter = NextFreeTlsIndex();
  std::printf("next free TLS index %u before, %u after %d loads\nafter %d loads: %s\nafter %d loads: %s\n", tlsBefore,
              tlsAfter, Loads, BaselineLoads, testing::PrintToString(baseline).c_str(), Loads,
              testing::PrintToString(atEnd).c_str());

  EXPECT_EQ(tlsAfter, tlsBefore);
  // A handle or 4 KB kept by each load would show 270 times over.
  EXPECT_LE(atEnd.handles, baseline.handles);
  EXPECT_LE(atEnd.gdiObjects, baseline.gdiObjects);
  EXPECT_LE(atEnd.modules, baseline.modules);
  EXPECT_LE(atEnd.privateBytes, baseline.privateBytes + 512 * 1024);
  EXPECT_NO_PLUGIN_LOADED();
  dll.Load();  // for the fixture's TearDown
}

}  // namespace
