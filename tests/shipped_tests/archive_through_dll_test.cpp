// With only the shipped plug-ins in the plug-in folder, the real
// Tavrospi.dll lists and draws the members of every archive sample through
// its exports, as a script calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "shipped_tests/archive_cases.h"
#include "shipped_tests/sample_cases.h"
#include "support/bench.h"
#include "support/host_screen.h"
#include "support/shipped_samples.h"

namespace {

// The reference picture that a member's contents are, if any.
const PictureCase* PictureOf(const std::string& contents) {
  for (const PictureCase& picture : Pictures)
    if (ReadSample(picture.file) == contents) return &picture;
  return nullptr;
}

class ArchiveThroughDllTest : public ShippedDllTest {
 protected:
  // ArcImageLoad of a member of the current archive, checked against the
  // reference picture.
  void ExpectDrawn(const PictureCase& picture, const std::string& member) {
    SCOPED_TRACE(member);
    TestScreen screen(SampleWidth, SampleHeight);
    PaletteTable table = MarkedPaletteTable();
    ASSERT_EQ(dll.ArcImageLoad(screen.record(), member.c_str(), 0, &table), 0);
    PixelDifference difference = Compare(ScreenPixels(screen), ReadReference(picture.file), false);
    EXPECT_LE(difference.largest, picture.largest);
    EXPECT_LE(difference.mean, picture.mean);
    EXPECT_NO_PLUGIN_LOADED();
  }

  // ArcImageLoad that must fail with 12, for the reason given, and leave
  // the screen as it was.
  void ExpectRefused(const std::string& member, const std::string& reason) {
    SCOPED_TRACE(member);
    TestScreen screen(SampleWidth, SampleHeight);
    std::vector<uint32_t> before = ScreenPixels(screen);
    PaletteTable table = MarkedPaletteTable();
    EXPECT_EQ(dll.ArcImageLoad(screen.record(), member.c_str(), 0, &table), 12);
    EXPECT_REASON(reason);
    EXPECT_EQ(ScreenPixels(screen), before) << "something was drawn";
    EXPECT_NO_PLUGIN_LOADED();
  }
};

TEST_F(ArchiveThroughDllTest, GetArcFilesAndGetArcStrListWhatTheToolsStored) {
  for (const ArchiveCase& archive : Archives) {
    SCOPED_TRACE(archive.file);
    std::set<std::string> expected;
    size_t longest = 0;
    for (const auto& member : archive.members()) {
      expected.insert(member.first);
      longest = std::max(longest, member.first.size());
    }
    int32_t count = -1;
    std::string path = ArchivePath(archive.file);
    ASSERT_EQ(dll.GetArcFiles(&count, path.c_str(), 0, 0), -static_cast<int32_t>(longest));
    ASSERT_EQ(count, static_cast<int32_t>(expected.size()));
    TestVariable names(count, static_cast<int16_t>((longest + 4) / 4));
    ASSERT_EQ(dll.GetArcStr(names.record(), path.c_str(), 0, 0), 0);
    std::set<std::string> listed;
    for (int i = 0; i < count; ++i) listed.insert(names.Element(i));
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(names.GuardsIntact());
  }
  int32_t count = -1;
  EXPECT_EQ(dll.GetArcFiles(&count, ArchivePath("many.zip").c_str(), 0, 0), -6);  // "zz.png", "m00001"
  EXPECT_EQ(count, 65541);
  EXPECT_EQ(dll.GetArcFiles(&count, ArchivePath("empty.zip").c_str(), 0, 0), 0);
  EXPECT_EQ(count, 0);
  EXPECT_NO_PLUGIN_LOADED();
}

// Every picture member of every sample, by the name that GetArcStr lists.
TEST_F(ArchiveThroughDllTest, ArcImageLoadDrawsPicturesOfEveryFormat) {
  for (const ArchiveCase& archive : Archives) {
    SCOPED_TRACE(archive.file);
    ASSERT_EQ(dll.SetArcName(0, ArchivePath(archive.file).c_str(), 0, 0), 0);
    for (const auto& member : archive.members()) {
      if (const PictureCase* picture = PictureOf(member.second)) ExpectDrawn(*picture, member.first);
    }
  }
  ASSERT_EQ(dll.SetArcName(0, ArchivePath("deflated.zip").c_str(), 0, 0), 0);
  ExpectDrawn(PictureNamed("few.gif"), "PICS\\FEW.GIF");
  ASSERT_EQ(dll.SetArcName(0, ArchivePath("many.zip").c_str(), 0, 0), 0);
  ExpectDrawn(PictureNamed("colour.png"), "zz.png");
  // More members than bytes (40,000 empty ones before it in a small
  // .tar.xz): the picture's span still lies inside the archive.
  ASSERT_EQ(dll.SetArcName(0, ArchivePath("many_empty.tar.xz").c_str(), 0, 0), 0);
  ExpectDrawn(PictureNamed("colour.png"), "pic.png");
}

// One changed byte in a picture member of each format that checks its
// data: 12, and nothing drawn.
TEST_F(ArchiveThroughDllTest, ADamagedMemberGives12AndDrawsNothing) {
  const struct {
    const char* file;
    size_t (*at)(const std::string& archive);
  } cases[] = {
      {"stored.zip", [](const std::string& a) { return a.find(ReadSample("colour.png")) + 2500; }},
      {"piped.zip", [](const std::string& a) { return a.find("pics/colour.png") + 2500; }},
      {"solid.7z", [](const std::string& a) { return 32 + a.size() / 3; }},
      {"small.lzh", [](const std::string& a) { return a.find("colour.png") + 2500; }},
  };
  for (const auto& sample : cases) {
    SCOPED_TRACE(sample.file);
    std::string archive = ReadArchive(sample.file);
    size_t at = sample.at(archive);
    ASSERT_LT(at, archive.size());
    archive[at] = static_cast<char>(archive[at] ^ 0x10);
    std::string path = scratch.Write(sample.file, archive);
    ASSERT_EQ(dll.SetArcName(0, path.c_str(), 0, 0), 0);
    // libarchive's own words follow the result.
    ExpectRefused("pics\\colour.png", "axtavarc.spi GetFile gave 3 (broken data): ");
  }
  // The plug-in's own reason follows its result: "encrypted", not only
  // "unknown format".
  ASSERT_EQ(dll.SetArcName(0, ArchivePath("encrypted.zip").c_str(), 0, 0), 0);
  ExpectRefused("pics\\colour.png", "axtavarc.spi GetFile gave 2 (unknown format): the member is encrypted");
  ASSERT_EQ(dll.SetArcName(0, ArchivePath("encrypted.7z").c_str(), 0, 0), 0);
  ExpectRefused("pics\\colour.png", "axtavarc.spi GetFile gave 2 (unknown format): the member is encrypted");
  // A method that libarchive cannot decode is named.
  ASSERT_EQ(dll.SetArcName(0, ArchivePath("zstd_method.zip").c_str(), 0, 0), 0);
  ExpectRefused("colour.png", "axtavarc.spi GetFile gave 2 (unknown format): Unsupported ZIP compression method (93: zstd)");
  ASSERT_EQ(dll.SetArcName(0, ArchivePath("deflated.zip").c_str(), 0, 0), 0);
  ExpectRefused("no such member.png", "axtavarc.spi GetFileInfo gave");
}

TEST_F(ArchiveThroughDllTest, ACutArchiveGivesAFailure) {
  std::string archive = ReadArchive("deflated.zip");
  std::string cut = scratch.Write("cut.zip", archive.substr(0, archive.size() / 2));
  int32_t count = -77;
  EXPECT_EQ(dll.GetArcFiles(&count, cut.c_str(), 0, 0), 12);
  EXPECT_REASON("axtavarc.spi GetArchiveInfo gave");
  EXPECT_EQ(count, -77);
  EXPECT_NO_PLUGIN_LOADED();
}

// A central directory of 2,000,000 members: GetArcFiles returns, and the
// process goes on to list another archive.
TEST_F(ArchiveThroughDllTest, AHugeDirectoryReturns) {
  int32_t count = -1;
  int32_t result = dll.GetArcFiles(&count, ArchivePath("huge_directory.zip").c_str(), 0, 0);
  EXPECT_TRUE(result == -1 || result == 12 || result == 7) << result;
  if (result == -1) {
    EXPECT_EQ(count, 2000000);
  }
  EXPECT_EQ(dll.GetArcFiles(&count, ArchivePath("small.tar").c_str(), 0, 0), -15);  // pics\colour.png
  EXPECT_NO_PLUGIN_LOADED();
}

// A stored ZIP of 1.3 GB: a member of 1,300,000,000 zero bytes (a hole of
// the sparse file; its bytes are never read, so its checksum is left 0)
// and a picture last. A 32-bit process has no block for it, so the archive
// plug-in is given the file by name; listed and drawn all the same.
// Disabled while axtavarc.spi maps the whole named file into one view (the
// same address space that the block lacked): it answers 4 and the exports
// give 7. Run it with --gtest_also_run_disabled_tests.
std::string StoredZipEntry(uint32_t signature, const std::string& name, uint32_t crc, uint32_t size,
                           uint32_t localOffset) {
  std::string out;
  auto put16 = [&](uint32_t v) { out += char(v & 0xFF), out += char((v >> 8) & 0xFF); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  bool central = signature == 0x02014b50;
  put32(signature);
  if (central) put16(20);
  put16(10), put16(0), put16(0), put16(0), put16(0x21);  // version, flags, stored, time, date
  put32(crc), put32(size), put32(size), put16(static_cast<uint32_t>(name.size())), put16(0);
  if (central) put16(0), put16(0), put16(0), put32(0), put32(localOffset);
  return out + name;
}

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// No block of 1.3 GB in a 32-bit process: the DLL hands the file to the
// plug-in by name, which reads it in pieces. Sparse, so quick to make.
TEST_F(ArchiveThroughDllTest, AnArchiveLargerThanMemoryIsListedAndDrawn) {
  const uint32_t ZeroBytes = 1300000000u;
  const std::string picture = ReadSample("colour.png");
  std::string head = StoredZipEntry(0x04034b50, "zeros.bin", 0, ZeroBytes, 0);
  uint32_t pictureAt = static_cast<uint32_t>(head.size()) + ZeroBytes;
  std::string tail = StoredZipEntry(0x04034b50, "pics/colour.png", Crc32(picture),
                                    static_cast<uint32_t>(picture.size()), 0) + picture;
  uint32_t directoryAt = pictureAt + static_cast<uint32_t>(tail.size());
  std::string directory = StoredZipEntry(0x02014b50, "zeros.bin", 0, ZeroBytes, 0) +
                          StoredZipEntry(0x02014b50, "pics/colour.png", Crc32(picture),
                                         static_cast<uint32_t>(picture.size()), pictureAt);
  std::string end = "PK\x05\x06" + std::string(4, '\0') + std::string("\x02\0\x02\0", 4);
  for (uint32_t v : {static_cast<uint32_t>(directory.size()), directoryAt})
    for (int i = 0; i < 4; ++i) end += char((v >> (8 * i)) & 0xFF);
  end += std::string(2, '\0');

  std::string path = scratch.Write("large.zip", head);
  ASSERT_TRUE(SetFileSize(path, pictureAt));
  {
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string rest = tail + directory + end;
    DWORD written = 0;
    WriteFile(file, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, rest.size());
  }

  ASSERT_EQ(dll.SetArcName(0, path.c_str(), 0, 0), 0);
  int32_t count = -1;
  EXPECT_EQ(dll.GetArcFiles(&count, "", 0, 0), -15) << Reason();
  EXPECT_EQ(count, 2);
  TestVariable names(2, 4);
  EXPECT_EQ(dll.GetArcStr(names.record(), "", 0, 0), 0) << Reason();
  EXPECT_EQ(names.Element(0), "zeros.bin");
  EXPECT_EQ(names.Element(1), "pics\\colour.png");
  ExpectDrawn(PictureNamed("colour.png"), "pics\\colour.png");
  DeleteFileA(path.c_str());
}

// Every listing loads the archive plug-in twice (the probe, then the
// request). Plug-ins built with the C++ exception runtime kept a TLS slot
// of every load, and a host ended after some 500 pictures: 600 listings
// are 1,200 loads, more than a process has TLS slots.
TEST_F(ArchiveThroughDllTest, ThePluginKeptATlsSlotOfEveryLoad) {
  std::string archive = ArchivePath("deflated.zip");
  for (int i = 0; i < 600; ++i) {
    int32_t count = -1;
    ASSERT_LT(dll.GetArcFiles(&count, archive.c_str(), 0, 0), 0) << "listing " << i;
    ASSERT_GT(count, 0) << "listing " << i;
  }
  DWORD slot = TlsAlloc();
  EXPECT_NE(slot, TLS_OUT_OF_INDEXES);
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
}

}  // namespace
