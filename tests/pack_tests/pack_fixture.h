// A fixture for the pack and fetch tests: fresh module and pack state, the
// locator given as SpiInit keeps it (a heap copy of its exact length), and
// a scratch folder that is the current folder for the test, so that a name
// in the pack can also be a file on disk.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "host/module_state.h"
#include "pack/pack_state.h"
#include "support/bench.h"
#include "tools/pack_writer.h"

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStates();
    char absolute[MAX_PATH];
    GetFullPathNameA(scratch.path().c_str(), sizeof absolute, absolute, nullptr);
    SetCurrentDirectoryA(absolute);
  }
  void TearDown() override {
    ResetStates();
    SetCurrentDirectoryA(ProgramFolder().c_str());
  }
  static void ResetStates() {
    packState = PackState{};
    moduleState.packLocator.reset();
  }

  // As SpiInit stores it.
  void GiveLocator(const std::string& text) {
    moduleState.packLocator = CopyLocator(text.c_str());
    locatorLength = text.size() + 1;
  }
  void TakeLocatorAway() { moduleState.packLocator.reset(); }
  char* locator() { return moduleState.packLocator.get(); }
  // Every byte of the locator block, NULs included.
  std::string LocatorBytes() { return std::string(locator(), locatorLength); }

  // Writes a file into the current (scratch) folder.
  static void Put(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << name;
  }
  static void PutPack(const std::string& name, uint32_t offset, const std::vector<PackMember>& members,
                      const PackShape& shape = {}) {
    Put(name, PackInHostFile(WritePack(members, shape), offset));
  }

  ScratchFolder scratch;
  size_t locatorLength = 0;
};

// The size lookup's answer: the size, and whether the last-error code said found.
struct SizeAnswer {
  uint32_t size;
  DWORD lastError;
};
inline SizeAnswer AskSize(const char* name, const char* locator) {
  SetLastError(ERROR_INVALID_DATA);  // neither answer, so that a missing SetLastError shows
  uint32_t size = FindPackEntrySize(name, locator);
  DWORD error = GetLastError();
  return {size, error};
}
