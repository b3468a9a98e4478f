// The file fetch: MovableBlock's lock contract, FetchFile from the pack and
// from disk, and the request skeleton that the file-reading exports share.
// Those exports come later; until then these run directly.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host/results.h"
#include "pack/file_fetch.h"
#include "pack/pack.h"
#include "pack_fixture.h"

namespace {

using namespace std::string_literals;

UINT LockCount(const MovableBlock& block) { return block.Flags() & GMEM_LOCKCOUNT; }

std::string BlockBytes(MovableBlock& block) {
  const char* address = static_cast<const char*>(block.Lock());
  return address != nullptr ? std::string(address, block.Size()) : std::string();
}

TEST(MovableBlockTest, ResizeAndLockKeepTheBlockLockedOnce) {
  MovableBlock block(0, GMEM_MOVEABLE);
  EXPECT_EQ(block.Lock(), nullptr) << "a zero-byte block has no address";
  block.Resize(100);
  EXPECT_EQ(block.Size(), 100u);
  EXPECT_EQ(LockCount(block), 1u);
  void* first = block.Lock();
  void* second = block.Lock();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(LockCount(block), 1u);

  std::memset(first, 'x', 100);
  block.Resize(10);  // shrinking keeps the first bytes
  EXPECT_EQ(BlockBytes(block), std::string(10, 'x'));
  EXPECT_EQ(LockCount(block), 1u);

  block.Resize(0);
  EXPECT_EQ(block.Lock(), nullptr);
}

TEST(MovableBlockTest, RefusedResizeLeavesNoBlockAndFreesSafely) {
  MovableBlock block(1, GMEM_MOVEABLE);
  block.Resize(0xFFFFFF00u);
  EXPECT_EQ(block.Lock(), nullptr);
  EXPECT_EQ(block.Size(), 0u);
  block.Resize(10);  // still no block
  EXPECT_EQ(block.Lock(), nullptr);
}

struct FetchCase {
  std::string name;
  uint32_t sizeAsked;
  int32_t result;
  uint32_t size;       // the size variable afterwards
  std::string bytes;   // the block's bytes when the result is 0
};

class FetchFileTest : public PackTest {
 protected:
  void SetUp() override {
    PackTest::SetUp();
    PutPack("pack.dat", 512,
            {{"lower.txt", "PACK-LOWER"},
             {"both.txt", "pack both"},
             {"empty.bin", ""},
             {"Upper.txt", "PACK UPPER!"},
             {"Short.txt", "PACK SHORT!"},
             {"Gone.txt", "PACK GONE"},
             {"past.bin", "x", 1000}});
    Put("both.txt", "the disk's both.txt, longer");
    Put("disk.txt", hundred);
    Put("emptydisk.bin", "");
    Put("Upper.txt", "disk upper, twenty b");
    Put("Short.txt", "abc");
    Put(longName, "long name on disk");
    CreateDirectoryA("folder", nullptr);
    GiveLocator("pack.dat,512");
  }

  std::string longName = std::string(64, 'n');
  std::string hundred = [] {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>('0' + i % 10);
    return bytes;
  }();
};

TEST_F(FetchFileTest, ResultsSizesAndBytesFromPackOrDisk) {
  const FetchCase cases[] = {
      {"lower.txt", 0, ResultOk, 10, "PACK-LOWER"},
      {"LOWER.Txt", 0, ResultOk, 10, "PACK-LOWER"},
      {"both.txt", 0, ResultOk, 9, "pack both"},  // the pack's member wins over the disk file
      {"disk.txt", 0, ResultOk, 100, hundred},
      {"disk.txt", 10, ResultOk, 10, hundred.substr(0, 10)},
      {"lower.txt", 4, ResultOk, 4, "PACK"},
      {longName, 0, ResultOk, 17, "long name on disk"},  // longer than any stored name
      // Stored with an upper-case letter: the size from the pack, the bytes
      // from the disk file of that name.
      {"Upper.txt", 0, ResultOk, 11, "disk upper,"},
      {"none.txt", 0, ResultNoFile, 0, ""},
      {"folder", 0, ResultNoFile, 0, ""},
      {"emptydisk.bin", 0, ResultNoMemory, 0, ""},
      {"empty.bin", 0, ResultNoMemory, 0, ""},
  };
  for (int round = 0; round < 2; ++round) {  // the first OpenPack, then the recorded pack
    for (const FetchCase& c : cases) {
      OpenPack(locator());
      MovableBlock block(0, GMEM_MOVEABLE);
      uint32_t size = c.sizeAsked;
      EXPECT_EQ(FetchFile(c.name.c_str(), block, size, 0), c.result) << c.name;
      EXPECT_EQ(size, c.size) << c.name;
      if (c.result != ResultOk) continue;
      EXPECT_EQ(LockCount(block), 1u) << c.name;
      EXPECT_EQ(block.Size(), c.size) << c.name;
      EXPECT_EQ(BlockBytes(block), c.bytes) << c.name;
      EXPECT_FALSE(packState.packFile) << c.name;
    }
  }
}

// Regression: a block whose bytes were not all read was handed on as if
// they had been.
TEST_F(FetchFileTest, BytesThatCannotBeReadGive12) {
  const FetchCase cases[] = {
      {"Short.txt", 0, ResultFailed, 11, ""},  // pack size 11, disk file of 3 bytes
      {"Gone.txt", 0, ResultFailed, 9, ""},    // pack size 9, no disk file
      {"past.bin", 0, ResultFailed, 1000, ""},  // the member runs past the end of the pack file
      {"disk.txt", 200, ResultFailed, 200, ""},  // more than the file holds
  };
  OpenPack(locator());
  for (const FetchCase& c : cases) {
    MovableBlock block(0, GMEM_MOVEABLE);
    uint32_t size = c.sizeAsked;
    EXPECT_EQ(FetchFile(c.name.c_str(), block, size, 0), c.result) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
  }
}

TEST_F(FetchFileTest, NewLocatorGivesSizeAndBytesFromTheSamePack) {
  OpenPack(locator());
  PutPack("other.dat", 16, {{"lower.txt", "OTHER"}});
  GiveLocator("other.dat,16");
  OpenPack(locator());
  MovableBlock block(0, GMEM_MOVEABLE);
  uint32_t size = 0;
  ASSERT_EQ(FetchFile("lower.txt", block, size, 0), ResultOk);
  EXPECT_EQ(BlockBytes(block), "OTHER");

  // After SpiExit every name comes from disk.
  TakeLocatorAway();
  OpenPack(locator());
  MovableBlock diskBlock(0, GMEM_MOVEABLE);
  size = 0;
  ASSERT_EQ(FetchFile("both.txt", diskBlock, size, 0), ResultOk);
  EXPECT_EQ(BlockBytes(diskBlock), "the disk's both.txt, longer");
}

TEST_F(FetchFileTest, RequestSkeletonRunsTheWorkOnTheWholeFile) {
  std::string seen;
  int32_t result = RequestSkeleton("lower.txt", 0, [&](const char* data, uint32_t length) {
    seen.assign(data, length);
    return int32_t{-1};
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(seen, "PACK-LOWER");
  EXPECT_EQ(LocatorBytes(), "pack.dat\0"s "512\0"s) << "OpenPack ran first";

  bool ran = false;
  auto work = [&](const char*, uint32_t) {
    ran = true;
    return int32_t{0};
  };
  EXPECT_EQ(RequestSkeleton("none.txt", 1, work), ResultNoFile);
  EXPECT_EQ(RequestSkeleton("emptydisk.bin", 1, work), ResultNoMemory);
  EXPECT_EQ(RequestSkeleton(nullptr, 1, work), ResultNoFile);
  EXPECT_FALSE(ran);
}

}  // namespace
