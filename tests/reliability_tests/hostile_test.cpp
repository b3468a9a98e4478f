// Hostile plug-ins: outputs that a buggy decoder gives (blocks that do not
// hold what their header says, colour counts past 256, absurd widths,
// names without NUL, members outside the archive, successes without a
// handle, one block handed back twice, texts without NUL). Every call
// answers a result code, the process survives, and nothing leaks: what the
// plug-ins hand over is freed exactly once, counted at Tavrospi.dll's own
// LocalFree calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "import_hook.h"
#include "process_resources.h"
#include "reliability_fixture.h"
#include "support/fake_archive_format.h"

namespace {

using LocalFreeProc = HLOCAL(WINAPI*)(HLOCAL);
// CountingLocalFree forwards through this pointer, so SetUp must fill it before the DLL's first
// hooked call.
LocalFreeProc originalLocalFree = nullptr;
// Counts are kept by handle value. Windows may give a freed value out again, so a count means
// something only within one call, and CallAndCheckFrees clears the map before each.
std::map<HLOCAL, int> freedByDll;

// Counts first, then really frees, so the DLL's memory behaviour stays as it is without the hook.
// A null handle is counted too, but PictureHandlesGiven leaves null out, so it is not checked.
HLOCAL WINAPI CountingLocalFree(HLOCAL handle) {
  ++freedByDll[handle];
  return originalLocalFree(handle);
}

class HostileTest : public WorkbenchTest {
 protected:
  void SetUp() override {
    WorkbenchTest::SetUp();
    ASSERT_EQ(dll.SpiInit(0, pluginFolder.c_str(), 0, ""), -3);
    freeHook = std::make_unique<ImportHook>(dll.module, "kernel32.dll", "LocalFree",
                                            reinterpret_cast<void*>(&CountingLocalFree));
    ASSERT_TRUE(freeHook->installed());
    originalLocalFree = reinterpret_cast<LocalFreeProc>(freeHook->original());
  }
  void TearDown() override {
    // The hook's destructor writes the old pointer back into the DLL's own import table, so it
    // must run while the DLL is still loaded, before the base class tears down.
    freeHook.reset();
    WorkbenchTest::TearDown();
  }

  // The picture handles that image plug-ins logged since the log was cleared.
  std::set<HLOCAL> PictureHandlesGiven() const {
    // A set, so a block handed back as both info and bits appears once and is expected to be freed
    // once, not twice.
    std::set<HLOCAL> handles;
    for (const std::string& line : log.Calls("GetPicture"))
      for (const char* key : {"info", "bits"}) {
        auto value = std::strtoul(FakeLog::Word(line, key).c_str(), nullptr, 16);
        // Zero means that the plug-in gave no handle for that part; there is nothing for the DLL
        // to free.
        if (value != 0) handles.insert(reinterpret_cast<HLOCAL>(value));
      }
    return handles;
  }
  // Makes the call with a fresh log and count of frees; every picture handle
  // given must have been freed by the DLL exactly once.
  int32_t CallAndCheckFrees(const std::function<int32_t()>& call, const std::string& what) {
    log.Clear();
    // Without this, a handle value that an earlier call freed and that Windows hands out again
    // would show a count of 2.
    freedByDll.clear();
    int32_t result = call();
    // Indexing the map adds a 0 for a handle that the DLL did not free, so a leak fails as 0 and a
    // double free as 2.
    for (HLOCAL handle : PictureHandlesGiven())
      EXPECT_EQ(freedByDll[handle], 1) << what << ": handle " << handle << " freed that many times";
    EXPECT_NO_PLUGIN_LOADED() << what;
    return result;
  }

  std::unique_ptr<ImportHook> freeHook;
};

TEST_F(HostileTest, PictureInformationAndBitsInOneHandleWereFreedTwice) {
  GuardedScreen screen(8, 6, false);
  GuardedBytes table(sizeof(PaletteTable));
  auto* palette = table.as<PaletteTable>();
  // The second settings make the plug-in report error 5 and still set its handles. The DLL must
  // answer 12 and free the shared block once in both variants.
  for (const char* settings : {"accept=hostile.spi hostile=samehandle",
                               "accept=hostile.spi hostile=samehandle result=5 failhandles=1"}) {
    std::string picture = scratch.Write("both.fak", FakeFile(settings));
    EXPECT_EQ(CallAndCheckFrees([&] { return dll.ImageLoad(screen.record(), picture.c_str(), 0, palette); },
                                settings),
              12);
    // The same picture again as an archive member, to take the other route to the decoder.
    // SetArcName must come first, since ArcImageLoad gets only the member's name.
    std::string archive =
        scratch.Write("both.far", fake_archive::Write("accept=arc.spi", {{"", "both.fak", FakeFile(settings)}}));
    ASSERT_EQ(dll.SetArcName(0, archive.c_str(), 0, 0), 0);
    EXPECT_EQ(CallAndCheckFrees([&] { return dll.ArcImageLoad(screen.record(), "both.fak", 0, palette); }, settings),
              12);
  }
  EXPECT_TRUE(screen.Intact() && table.GuardsIntact());
}

// The call runs 31 times in one test, so it must set up whatever it needs itself and answer the
// same each time. The closures hold references to the test's locals and must not outlive its body.
struct HostileCase {
  std::string what;
  std::function<int32_t()> call;
  int32_t expected;
  std::string reason = "";  // what the reason line says for a positive result
};

TEST_F(HostileTest, EveryHostileOutputAnswersAResultAndLeaksNothing) {
  HostBuffers host(true, 4, 100);
  auto image = [&](const std::string& what, const std::string& settings, int32_t expected,
                   const std::string& reason = "") {
    // The hash of the description gives the cases separate files, so writing one does not replace
    // the picture of another; descriptions must therefore differ.
    std::string path = scratch.Write("hostile" + std::to_string(std::hash<std::string>()(what)) + ".fak",
                                     FakeFile(settings));
    // The path is copied because it is local to this lambda, which has returned by the time the
    // case runs.
    return HostileCase{what, [&, path] { return dll.ImageLoad(host.record(), path.c_str(), 0, host.palette()); },
                       expected, reason};
  };
  std::string fullNames = scratch.Write(
      "full.far", fake_archive::Write("accept=arc.spi", {{std::string(200, 'p'), std::string(200, 'f'), "x"}}));
  std::string noHandle = scratch.Write("nohandle.far", fake_archive::Write("accept=arc.spi nohandle=1", {}));
  fake_archive::Member outside{"", "out.fak", "x"}, noMemberHandle{"", "nohandle.fak", "x"},
      shortMember{"", "short.fak", "x"};
  // 1u << 20 is 1,048,576, far past the end of an archive with three one-byte members.
  outside.position = 1u << 20;
  noMemberHandle.getFileSetsNoHandle = true;
  // The record claims 4096 bytes while the member holds the single byte "x".
  shortMember.fileSize = 4096;
  std::string members =
      scratch.Write("members.far", fake_archive::Write("accept=arc.spi", {outside, noMemberHandle, shortMember}));
  auto member = [&](const std::string& what, const char* name, int32_t expected, const std::string& reason) {
    return HostileCase{what, [&, name] {
                         // No case expects -99, so a failed preparation shows as a wrong result
                         // instead of passing for an answer of the call under test.
                         if (dll.SetArcName(0, members.c_str(), 0, 0) != 0) return -99;
                         return dll.ArcImageLoad(host.record(), name, 0, host.palette());
                       },
                       expected, reason};
  };
  // Goes into a folder of its own, so scans of pluginFolder do not meet it and still give -3.
  scratch.CopyFake("hostile_version_overrun", "overrun", "overrun.spi");

  const std::string badBlocks = "GetPicture gave a picture whose blocks do not hold what its header describes";
  // An infosize of 1064 is the 40-byte header plus 256 colours of 4 bytes. A width of 2147483647
  // needs 268,435,456 bytes a row even at one bit a pixel, against the 64 given.
  const std::vector<HostileCase> cases = {
      image("rows shorter than the header says", "accept=img.spi width=5 height=3 bitssize=20", 12, badBlocks),
      image("biClrUsed over 256", "accept=img.spi width=4 height=3 bits=8 colors=300", 0),
      image("biClrUsed of 2^32 - 1 with a table of 256",
            "accept=img.spi width=4 height=3 bits=8 colors=4294967295 infosize=1064", 0),
      image("biWidth of 2^31 - 1", "accept=img.spi width=2147483647 height=1 bitssize=64", 12, badBlocks),
      image("negative biWidth", "accept=img.spi width=-4 height=3 bitssize=48", 0),
      image("success without an information handle", "accept=img.spi hostile=noinfo", 12, "but no picture information"),
      image("success without a bits handle", "accept=img.spi hostile=nobits", 12, "but no pixels"),
      image("failure with both handles set", "accept=img.spi result=9 failhandles=1", 12, "GetPicture gave 9 (write error)"),
      image("a negative result is a success", "accept=img.spi result=-7", 0),
      image("handles left locked", "accept=hostile.spi hostile=locked", 0),
      image("fixed blocks instead of movable handles", "accept=hostile.spi hostile=fixed", 0),
      image("one block as both handles", "accept=hostile.spi hostile=samehandle", 12, "handed back one block as both parts"),
      {"names without NUL", [&] { return dll.GetArcFiles(host.memberCount(), fullNames.c_str(), 0, 0); }, -399},
      {"names without NUL, listed", [&] { return dll.GetArcStr(host.names.record(), fullNames.c_str(), 0, 0); }, 0},
      {"records: success without a handle",
       [&] { return dll.GetArcFiles(host.memberCount(), noHandle.c_str(), 0, 0); }, 12, "GetArchiveInfo gave no records"},
      member("a position past the archive", "out.fak", 12, "outside the archive's"),
      member("member: success without a handle", "nohandle.fak", 12, "GetFile gave 0 but no bytes"),
      member("fileSize past the extracted bytes", "short.fak", 12, "bytes of the member's 4096"),
      {"texts without NUL and counts past the buffer",
       [&] {
         if (dll.SetSpiName(0, "unended.spi", 0, 0) != 0) return -99;
         int32_t result = dll.GetSpiInfo(host.text.record(), 3, 0, host.patternBuffer());
         EXPECT_EQ(host.text.Element(0), std::string(15, 'h'));
         // The string ends at the first NUL, so 126 characters show that the DLL closed the text
         // itself in the 127th byte.
         EXPECT_EQ(std::string(host.patternBuffer()), std::string(126, 'h'));
         dll.SetSpiName(0, "", 0, 0);
         return result;
       },
       0},
      {"a version string past its buffer",
       [&] { return dll.SpiInit(0, (scratch / "overrun").c_str(), 0, ""); }, -1},
  };
  // One block leaked by each call would add 30 heap blocks, well over the 5 allowed below; the 256
  // KB allowance is passed by about 8.7 KB a call.
  constexpr int Rounds = 30;
  for (const HostileCase& c : cases) {
    reasons.Take();
    // This first call also lets one-time allocations happen before the baseline is measured.
    EXPECT_EQ(CallAndCheckFrees(c.call, c.what), c.expected) << c.what;
    if (c.expected > 0) {
      EXPECT_REASON(c.reason) << c.what;
    }
    ProcessResources before = MeasureResources();
    for (int round = 0; round < Rounds; ++round) ASSERT_EQ(CallAndCheckFrees(c.call, c.what), c.expected) << c.what;
    ProcessResources after = MeasureResources();
    EXPECT_LE(after.heapBlocks, before.heapBlocks + 5) << c.what;
    EXPECT_LE(after.handles, before.handles) << c.what;
    EXPECT_LE(after.gdiObjects, before.gdiObjects) << c.what;
    EXPECT_LE(after.modules, before.modules) << c.what;
    EXPECT_LE(after.privateBytes, before.privateBytes + 256 * 1024) << c.what;
    EXPECT_TRUE(host.Intact()) << c.what;
    // The version case points the DLL at another folder; scanning pluginFolder again gives the
    // next case the usual plug-ins.
    ASSERT_EQ(dll.SpiInit(0, pluginFolder.c_str(), 0, ""), -3);
  }
}

}  // namespace
