// axtavarc.spi called directly, as any host calls an archive plug-in, on
// archives that the tools people use wrote (make_archives.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "reliability_tests/process_resources.h"
#include "shipped_tests/archive_cases.h"
#include "support/bench.h"
#include "support/shipped_samples.h"
#include "susie_plugin.h"

namespace {

std::string FullName(const PluginFileInfo& record) {
  return std::string(record.path, strnlen(record.path, sizeof record.path)) +
         std::string(record.fileName, strnlen(record.fileName, sizeof record.fileName));
}
std::string Method(const PluginFileInfo& record) {
  return std::string(reinterpret_cast<const char*>(record.method), strnlen(reinterpret_cast<const char*>(record.method), 8));
}
// Whether every byte after the text's NUL in the field is zero.
bool PaddedWithZeros(const void* field, size_t size) {
  const char* bytes = static_cast<const char*>(field);
  size_t at = strnlen(bytes, size);
  if (at == size) return false;
  for (; at < size; ++at) {
    if (bytes[at] != 0) return false;
  }
  return true;
}

class ArchivePluginTest : public ::testing::Test {
 protected:
  ShippedPlugin plugin{"axtavarc.spi"};
  GetPluginInfoProc getPluginInfo = plugin.Entry<GetPluginInfoProc>("GetPluginInfo");
  IsSupportedProc isSupported = plugin.Entry<IsSupportedProc>("IsSupported");
  GetArchiveInfoProc getArchiveInfo = plugin.Entry<GetArchiveInfoProc>("GetArchiveInfo");
  GetFileInfoProc getFileInfo = plugin.Entry<GetFileInfoProc>("GetFileInfo");
  GetFileProc getFile = plugin.Entry<GetFileProc>("GetFile");
  ScratchFolder scratch;

  // GetArchiveInfo; the records before the ending one. A failed call must
  // leave no handle.
  int List(const char* source, int32_t length, unsigned flags, std::vector<PluginFileInfo>& records) {
    records.clear();
    HLOCAL handle = nullptr;
    int result = getArchiveInfo(source, length, flags, &handle);
    if (result != 0) {
      EXPECT_EQ(handle, nullptr) << "a failed call left a handle";
      return result;
    }
    const auto* record = static_cast<const PluginFileInfo*>(LocalLock(handle));
    EXPECT_NE(record, nullptr);
    size_t count = LocalSize(handle) / sizeof(PluginFileInfo);
    for (size_t i = 0; record != nullptr && i < count && record[i].method[0] != 0; ++i) records.push_back(record[i]);
    EXPECT_LT(records.size(), count) << "no ending record";
    LocalUnlock(handle);
    LocalFree(handle);
    return result;
  }
  int ListMemory(const std::string& archive, std::vector<PluginFileInfo>& records) {
    GuardedBytes bytes(archive);
    return List(bytes.data(), bytes.size(), PluginInputInMemory, records);
  }

  // The handle's bytes, `fileSize` of them; it may hold no more.
  std::string TakeHandle(HLOCAL handle, uint32_t fileSize) {
    EXPECT_EQ(LocalSize(handle), fileSize == 0 ? 1u : fileSize) << "the handle holds more than the member";
    const char* bytes = static_cast<const char*>(LocalLock(handle));
    EXPECT_NE(bytes, nullptr);
    std::string contents = bytes != nullptr ? std::string(bytes, fileSize) : std::string();
    LocalUnlock(handle);
    LocalFree(handle);
    return contents;
  }

  // As Tavrospi.dll draws a member: GetFileInfo with the whole archive in
  // memory, then GetFile with exactly its span.
  int ExtractAsTheLibrary(const std::string& archive, const std::string& name, std::string& contents) {
    contents.clear();
    PluginFileInfo record{};
    {
      GuardedBytes bytes(archive);
      int found = getFileInfo(bytes.data(), bytes.size(), name.c_str(), PluginInputInMemory | PluginIgnoreCase, &record);
      if (found != 0) return found;
    }
    EXPECT_LE(uint64_t{record.position} + record.packedSize, archive.size()) << name;
    GuardedBytes span(archive.substr(record.position, record.packedSize));
    HLOCAL handle = nullptr;
    int result = getFile(span.data(), span.size(), reinterpret_cast<char*>(&handle),
                         PluginInputInMemory | PluginOutputToMemory, nullptr, 0);
    if (result != 0) {
      EXPECT_EQ(handle, nullptr) << "a failed call left a handle";
      return result;
    }
    contents = TakeHandle(handle, record.fileSize);
    return result;
  }

  // GetFile from the archive file, by position.
  int ExtractFromFile(const std::string& path, const PluginFileInfo& record, std::string& contents) {
    contents.clear();
    HLOCAL handle = nullptr;
    int result = getFile(path.c_str(), static_cast<int32_t>(record.position), reinterpret_cast<char*>(&handle),
                         PluginOutputToMemory, nullptr, 0);
    if (result != 0) {
      EXPECT_EQ(handle, nullptr) << "a failed call left a handle";
      return result;
    }
    contents = TakeHandle(handle, record.fileSize);
    return result;
  }
};

TEST_F(ArchivePluginTest, PluginInfoGivesVersionDescriptionAndPatterns) {
  ASSERT_TRUE(plugin.loaded());
  char buffer[256];
  ASSERT_EQ(getPluginInfo(0, buffer, 5), 4);
  EXPECT_STREQ(buffer, "00AM");
  EXPECT_GT(getPluginInfo(1, buffer, sizeof buffer), 0);
  std::string patterns;
  for (int number = 2; getPluginInfo(number, buffer, sizeof buffer) > 0; number += 2) {
    patterns += std::string(buffer) + ";";
    EXPECT_GT(getPluginInfo(number + 1, buffer, sizeof buffer), 0) << "format " << (number - 2) / 2 << " has no name";
  }
  for (const char* pattern : {"*.zip;", "*.7z;", "*.rar;", "*.lzh;", "*.cab;", "*.tar;", "*.iso;"}) {
    EXPECT_NE(patterns.find(pattern), std::string::npos) << pattern;
  }
}

// By the 2048-byte head, and by the file where the head shows nothing: an
// ISO 9660 volume is marked 32 KB in, a ZIP with bytes in front is found
// from its end.
TEST_F(ArchivePluginTest, IsSupportedTakesWhatLibarchiveRecognises) {
  for (const ArchiveCase& archive : Archives) {
    std::string head = ReadArchive(archive.file).substr(0, 2048);
    head.resize(2048, '\0');
    // Compressed TAR: libarchive's filters want more than 2048 bytes before
    // the TAR header shows. (An ISO 9660 image's head is zeros, which
    // libarchive takes for an empty TAR; the whole image reads as ISO.)
    std::string file = archive.file;
    bool byHead = file != "prefixed.zip" && file.find(".tar.") == std::string::npos;
    EXPECT_EQ(isSupported("archive", &head[0]), byHead ? 1 : 0) << archive.file;
    EXPECT_EQ(isSupported(ArchivePath(archive.file).c_str(), &head[0]), 1) << archive.file << " with its name";
    HANDLE handle = CreateFileA(ArchivePath(archive.file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(isSupported(nullptr, handle), byHead ? 1 : 0) << archive.file << " by handle";
    CloseHandle(handle);
  }
  for (const char* picture : {"colour.png", "few.gif", "colour.bmp", "colour.jpg"}) {
    std::string head = ReadSample(picture).substr(0, 2048);
    head.resize(2048, '\0');
    EXPECT_EQ(isSupported(SamplePath(picture).c_str(), &head[0]), 0) << picture;
  }
}

// Every sample lists with the names its tool stored, each record with its
// method, a span inside the archive after the one before it, and every
// byte that its fields do not use zero; each member extracts the way the
// library draws it (GetFileInfo and GetFile from memory) and from the file.
TEST_F(ArchivePluginTest, ListsAndExtractsEveryFormat) {
  for (const ArchiveCase& sample : Archives) {
    SCOPED_TRACE(sample.file);
    Members expected = sample.members();
    std::string archive = ReadArchive(sample.file);
    std::vector<PluginFileInfo> records, fromFile;
    ASSERT_EQ(ListMemory(archive, records), 0);
    ASSERT_EQ(List(ArchivePath(sample.file).c_str(), 0, 0, fromFile), 0);
    ASSERT_EQ(fromFile.size(), records.size());
    std::set<std::string> listed, methods;
    uint64_t spanEnd = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      const PluginFileInfo& record = records[i];
      std::string name = FullName(record);
      SCOPED_TRACE(name);
      listed.insert(name);
      methods.insert(Method(record));
      EXPECT_EQ(std::memcmp(&record, &fromFile[i], sizeof record), 0) << "from memory and from the file";
      EXPECT_TRUE(PaddedWithZeros(record.method, sizeof record.method));
      EXPECT_TRUE(PaddedWithZeros(record.path, sizeof record.path));
      EXPECT_TRUE(PaddedWithZeros(record.fileName, sizeof record.fileName));
      EXPECT_EQ(record.crc, 0u);
      EXPECT_GE(record.position, spanEnd);
      spanEnd = uint64_t{record.position} + record.packedSize;
      EXPECT_LE(spanEnd, archive.size());
      EXPECT_GT(record.packedSize, 0u);
      if (expected.count(name) == 0) continue;
      EXPECT_EQ(record.fileSize, expected[name].size());
      std::string contents;
      EXPECT_EQ(ExtractAsTheLibrary(archive, name, contents), 0);
      EXPECT_EQ(contents, expected[name]);
      EXPECT_EQ(ExtractFromFile(ArchivePath(sample.file), record, contents), 0);
      EXPECT_EQ(contents, expected[name]);
    }
    std::set<std::string> names;
    for (const auto& member : expected) names.insert(member.first);
    EXPECT_EQ(listed, names);
    EXPECT_EQ(methods.count(sample.method), 1u) << "no member shows " << sample.method;
  }
}

// An archive at the end of a larger file (a data pack's last member), given
// by the file and the archive's offset: every format lists as from memory,
// each position moved by the offset, and its last member is found by name.
// The offset is odd, so that no read of the file lines up with the
// archive's own blocks.
TEST_F(ArchivePluginTest, AnArchiveAtAnOffsetInItsFileListsAsFromMemory) {
  const std::string front(70001, 'Z');
  for (const ArchiveCase& sample : Archives) {
    SCOPED_TRACE(sample.file);
    std::string archive = ReadArchive(sample.file);
    std::string path = scratch.Write("packed.bin", front + archive);
    std::vector<PluginFileInfo> records, packed;
    ASSERT_EQ(ListMemory(archive, records), 0);
    ASSERT_FALSE(records.empty());
    ASSERT_EQ(List(path.c_str(), static_cast<int32_t>(front.size()), 0, packed), 0);
    ASSERT_EQ(packed.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      PluginFileInfo expected = records[i];
      expected.position += static_cast<uint32_t>(front.size());
      EXPECT_EQ(std::memcmp(&packed[i], &expected, sizeof expected), 0) << FullName(records[i]);
    }
    PluginFileInfo found{};
    ASSERT_EQ(getFileInfo(path.c_str(), static_cast<int32_t>(front.size()), FullName(records.back()).c_str(), 0, &found),
              0);
    EXPECT_EQ(std::memcmp(&found, &packed.back(), sizeof found), 0);
  }
}

TEST_F(ArchivePluginTest, ZipRecordsCarryTheToolsTimestamps) {
  std::vector<PluginFileInfo> records;
  ASSERT_EQ(ListMemory(ReadArchive("deflated.zip"), records), 0);
  ASSERT_FALSE(records.empty());
  for (const PluginFileInfo& record : records) EXPECT_EQ(record.timestamp, 1700000000u) << FullName(record);
}

TEST_F(ArchivePluginTest, GetFileInfoFindsAMemberByItsFullName) {
  std::string archive = ReadArchive("deflated.zip");
  std::vector<PluginFileInfo> records;
  ASSERT_EQ(ListMemory(archive, records), 0);
  GuardedBytes bytes(archive);
  const struct {
    const char* name;
    unsigned flags;
    const char* found;  // null: not found
  } cases[] = {
      {"pics\\few.gif", PluginInputInMemory, "pics\\few.gif"},
      {"PICS\\Few.GIF", PluginInputInMemory | PluginIgnoreCase, "pics\\few.gif"},
      {"PICS\\Few.GIF", PluginInputInMemory, nullptr},
      {"pics/deep/er/alpha.png", PluginInputInMemory, "pics\\deep\\er\\alpha.png"},
      {"few.gif", PluginInputInMemory | PluginIgnoreCase, nullptr},
      {"pics\\", PluginInputInMemory | PluginIgnoreCase, nullptr},
      {"", PluginInputInMemory, nullptr},
  };
  for (const auto& query : cases) {
    SCOPED_TRACE(query.name);
    PluginFileInfo record;
    std::memset(&record, 0x5A, sizeof record);
    int result = getFileInfo(bytes.data(), bytes.size(), query.name, query.flags, &record);
    if (query.found == nullptr) {
      EXPECT_NE(result, 0);
      EXPECT_EQ(record.method[0], 0);
      continue;
    }
    ASSERT_EQ(result, 0);
    const PluginFileInfo* listed = nullptr;
    for (const PluginFileInfo& candidate : records) {
      if (FullName(candidate) == query.found) listed = &candidate;
    }
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(std::memcmp(&record, listed, sizeof record), 0);
  }
}

// The span GetFile gets must be the one GetFileInfo gave: other bytes of
// the same size are not taken for the member decoded before.
TEST_F(ArchivePluginTest, GetFileTakesOverOnlyTheMemberThatGetFileInfoFound) {
  std::string archive = ReadArchive("solid.7z");
  PluginFileInfo record{};
  {
    GuardedBytes bytes(archive);
    ASSERT_EQ(getFileInfo(bytes.data(), bytes.size(), "pics\\colour.png", PluginInputInMemory, &record), 0);
  }
  std::string other(record.packedSize, 'x');
  GuardedBytes span(other);
  HLOCAL handle = nullptr;
  EXPECT_GE(getFile(span.data(), span.size(), reinterpret_cast<char*>(&handle),
                    PluginInputInMemory | PluginOutputToMemory, nullptr, 0),
            2);
  EXPECT_EQ(handle, nullptr);
}

TEST_F(ArchivePluginTest, GetFileWritesAMemberIntoAFolder) {
  std::string folder = scratch.MakeFolder("out");
  std::vector<PluginFileInfo> records;
  ASSERT_EQ(List(ArchivePath("small.lzh").c_str(), 0, 0, records), 0);
  for (const PluginFileInfo& record : records) {
    if (FullName(record) != "pics\\colour.png") continue;
    ASSERT_EQ(getFile(ArchivePath("small.lzh").c_str(), static_cast<int32_t>(record.position), &folder[0], 0,
                      nullptr, 0),
              0);
    EXPECT_EQ(ReadWholeFile(folder + "\\colour.png"), ReadSample("colour.png"));
  }
}

// A member with a data descriptor (what zip writes to a pipe): GetFile
// from memory gives exactly its bytes after GetFileInfo found it, and
// nothing for a span it was not given by GetFileInfo, however many bytes
// follow (2,000 more here).
TEST_F(ArchivePluginTest, AMemberWithADataDescriptorGivesOnlyItsOwnBytes) {
  std::string archive = ReadArchive("piped_stored.zip");
  std::vector<PluginFileInfo> records;
  ASSERT_EQ(ListMemory(archive, records), 0);
  for (const PluginFileInfo& record : records) {
    SCOPED_TRACE(FullName(record));
    std::string contents;
    ASSERT_EQ(ExtractAsTheLibrary(archive, FullName(record), contents), 0);
    EXPECT_EQ(contents, ZipTree()[FullName(record)]);
    GuardedBytes span(archive.substr(record.position, record.packedSize + 2000));
    HLOCAL handle = nullptr;
    EXPECT_GE(getFile(span.data(), span.size(), reinterpret_cast<char*>(&handle),
                      PluginInputInMemory | PluginOutputToMemory, nullptr, 0),
              2);
    EXPECT_EQ(handle, nullptr);
  }
}

// One changed byte in a member's data, in every format that checks its
// data: the member gives 3, from memory as from the file; no member gives
// other bytes than it holds.
TEST_F(ArchivePluginTest, ADamagedMemberGives3) {
  const struct {
    const char* file;
    const char* member;
    Members (*members)();
  } cases[] = {
      {"stored.zip", "pics\\colour.png", ZipTree},
      {"piped.zip", "pics\\colour.png", ZipTree},
      {"piped_stored.zip", "pics\\colour.png", ZipTree},
      {"solid.7z", "pics\\colour.png", [] { return SmallTree(true); }},
      {"small.lzh", "pics\\colour.png", [] { return SmallTree(false); }},
      // libarchive checks the CRC of compressed RAR 4 members only.
      {"test_read_format_rar_compress_normal.rar", "LibarchiveAddingTest.html", RarCompressed},
      {"test_read_format_rar5_compressed.rar", "test.bin",
       [] { return RarMembers("test_read_format_rar5_compressed.rar", {"test.bin"}); }},
  };
  for (const auto& sample : cases) {
    SCOPED_TRACE(sample.file);
    std::string archive = ReadArchive(sample.file);
    Members expected = sample.members();
    std::vector<PluginFileInfo> records;
    ASSERT_EQ(ListMemory(archive, records), 0);
    const PluginFileInfo* target = nullptr;
    for (const PluginFileInfo& record : records) {
      if (FullName(record) == sample.member) target = &record;
    }
    ASSERT_NE(target, nullptr);
    // In the member's data, which its span begins with; in a solid 7z,
    // inside the packed streams that begin after the 32-byte header.
    size_t at = std::string(sample.file) == "solid.7z" ? 32 + archive.size() / 3 : target->position + 2;
    std::string damaged = archive;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    std::string path = scratch.Write(sample.file, damaged);
    std::vector<PluginFileInfo> listed;
    ASSERT_EQ(ListMemory(damaged, listed), 0);
    for (const PluginFileInfo& record : listed) {
      std::string name = FullName(record);
      SCOPED_TRACE(name);
      std::string contents;
      int fromMemory = ExtractAsTheLibrary(damaged, name, contents);
      if (fromMemory == 0) {
        EXPECT_EQ(contents, expected[name]);
      }
      int fromFile = ExtractFromFile(path, record, contents);
      if (fromFile == 0) {
        EXPECT_EQ(contents, expected[name]);
      }
      EXPECT_EQ(fromMemory, fromFile);
      if (name == sample.member) {
        EXPECT_EQ(fromMemory, 3);
      }
    }
  }
}

// More members than the archive has bytes (40,000 empty ones and a picture
// in 20 KB of .tar.xz): every member keeps a position of its own, the
// picture's span lies inside the archive, so that it comes back by its
// span as by its position, each empty member comes back by its position
// (there and between members with data in a 7z), and a position that
// names no member gives 8, in this archive as in one whose positions are
// where the data is.
TEST_F(ArchivePluginTest, EveryMemberHasAPositionOfItsOwn) {
  const std::string path = ArchivePath("many_empty.tar.xz");
  std::string archive = ReadArchive("many_empty.tar.xz");
  std::vector<PluginFileInfo> records;
  ASSERT_EQ(List(path.c_str(), 0, 0, records), 0);
  ASSERT_EQ(records.size(), 40001u);
  ASSERT_LT(archive.size(), records.size());
  std::set<uint32_t> positions;
  for (const PluginFileInfo& record : records) positions.insert(record.position);
  EXPECT_EQ(positions.size(), records.size()) << "two members share a position";
  const PluginFileInfo& picture = records.back();
  ASSERT_EQ(FullName(picture), "pic.png");
  EXPECT_GT(picture.packedSize, 0u);
  EXPECT_LE(uint64_t{picture.position} + picture.packedSize, archive.size());
  std::string contents;
  ASSERT_EQ(ExtractFromFile(path, picture, contents), 0);
  EXPECT_EQ(contents, ReadSample("colour.png"));
  for (size_t at : {size_t{0}, size_t{20000}, size_t{39999}}) {
    SCOPED_TRACE(FullName(records[at]));
    EXPECT_EQ(records[at].packedSize, 0u);
    EXPECT_EQ(ExtractFromFile(path, records[at], contents), 0);
    EXPECT_EQ(contents, "");
  }
  // From memory, as the DLL draws it: the record is the listed one.
  PluginFileInfo found{};
  {
    GuardedBytes bytes(archive);
    ASSERT_EQ(getFileInfo(bytes.data(), bytes.size(), "pic.png", PluginInputInMemory, &found), 0);
  }
  EXPECT_EQ(std::memcmp(&found, &picture, sizeof found), 0);
  ASSERT_EQ(ExtractAsTheLibrary(archive, "pic.png", contents), 0);
  EXPECT_EQ(contents, ReadSample("colour.png"));

  // Empty members between members with data in a solid 7z: each comes
  // back by its position, and each member with data by its span too.
  const std::string sevenZip = ArchivePath("empty_members.7z");
  std::vector<PluginFileInfo> sevenZipRecords;
  ASSERT_EQ(List(sevenZip.c_str(), 0, 0, sevenZipRecords), 0);
  ASSERT_EQ(sevenZipRecords.size(), 5u);
  const Members sevenZipMembers = {{"a_empty.txt", ""}, {"b.png", ReadSample("colour.png")}, {"c_empty.txt", ""},
                                   {"d.gif", ReadSample("few.gif")}, {"e_empty.txt", ""}};
  const std::string sevenZipBytes = ReadArchive("empty_members.7z");
  std::set<uint32_t> sevenZipPositions;
  for (const PluginFileInfo& record : sevenZipRecords) {
    const std::string name = FullName(record);
    SCOPED_TRACE(name);
    sevenZipPositions.insert(record.position);
    ASSERT_EQ(sevenZipMembers.count(name), 1u);
    const std::string& expected = sevenZipMembers.at(name);
    EXPECT_EQ(ExtractFromFile(sevenZip, record, contents), 0);
    EXPECT_EQ(contents, expected);
    if (expected.empty()) {
      EXPECT_EQ(record.packedSize, 0u);
      continue;
    }
    EXPECT_GT(record.packedSize, 0u);
    EXPECT_EQ(ExtractAsTheLibrary(sevenZipBytes, name, contents), 0);
    EXPECT_EQ(contents, expected);
  }
  EXPECT_EQ(sevenZipPositions.size(), sevenZipRecords.size()) << "two members share a position";

  std::vector<PluginFileInfo> zipRecords;
  ASSERT_EQ(List(ArchivePath("stored.zip").c_str(), 0, 0, zipRecords), 0);
  uint32_t lowestEmpty = 0xFFFFFFFFu;
  for (size_t at = 0; at + 1 < records.size(); ++at) lowestEmpty = std::min(lowestEmpty, records[at].position);
  const struct {
    std::string file;
    uint32_t position;
  } nowhere[] = {
      {path, picture.position + 1},
      {path, lowestEmpty - 1},
      {ArchivePath("stored.zip"), zipRecords[0].position + 1},
      {ArchivePath("stored.zip"), zipRecords.back().position + zipRecords.back().packedSize},
  };
  for (const auto& query : nowhere) {
    SCOPED_TRACE(query.file + " at " + std::to_string(query.position));
    if (query.file == path) {
      ASSERT_EQ(positions.count(query.position), 0u);
    }
    HLOCAL handle = nullptr;
    EXPECT_EQ(getFile(query.file.c_str(), static_cast<int32_t>(query.position), reinterpret_cast<char*>(&handle),
                      PluginOutputToMemory, nullptr, 0),
              8);
    EXPECT_EQ(handle, nullptr);
  }
}

// A member of 4 GiB and more is listed, with the largest size the field
// holds, and gives 4 (no memory), in a 32-bit process; the one after it
// extracts.
TEST_F(ArchivePluginTest, AMemberTooLargeForTheFieldsIsListedAndGives4) {
  const std::string path = ArchivePath("huge_member.tar");
  std::string archive = ReadArchive("huge_member.tar");
  std::vector<PluginFileInfo> records;
  ASSERT_EQ(List(path.c_str(), 0, 0, records), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(FullName(records[0]), "huge.bin");
  EXPECT_EQ(records[0].fileSize, 0xFFFFFFFFu);
  std::string contents;
  EXPECT_EQ(ExtractFromFile(path, records[0], contents), 4);
  EXPECT_EQ(ExtractAsTheLibrary(archive, "huge.bin", contents), 4);
  EXPECT_EQ(ExtractFromFile(path, records[1], contents), 0);
  EXPECT_EQ(contents, "Read me first.\n");
}

// Names longer than their 200-byte field: found by the full name as by
// the listed one, and the two that agree in their first 230 bytes stay apart.
TEST_F(ArchivePluginTest, ALongNameIsFoundByItsFullName) {
  std::string archive = ReadArchive("long_names.zip");
  std::vector<PluginFileInfo> records;
  ASSERT_EQ(ListMemory(archive, records), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(FullName(records[0]), FullName(records[1]));
  const struct {
    std::string full;
    const char* sample;
  } names[] = {{std::string(230, 'n') + "-one.png", "colour.png"}, {std::string(230, 'N') + "-TWO.gif", "few.gif"}};
  for (const auto& name : names) {
    SCOPED_TRACE(name.sample);
    std::string contents;
    EXPECT_EQ(ExtractAsTheLibrary(archive, name.full, contents), 0);
    EXPECT_EQ(contents, ReadSample(name.sample));
  }
  PluginFileInfo record{};
  GuardedBytes bytes(archive);
  EXPECT_NE(getFileInfo(bytes.data(), bytes.size(), (std::string(230, 'n') + "-TWO.gif").c_str(), PluginInputInMemory,
                        &record),
            0)
      << "case matters without the flag";
}

// Encrypted members are listed, but GetFile refuses them with 2, not 3.
TEST_F(ArchivePluginTest, EncryptedMembersGive2) {
  for (const char* file : {"encrypted.zip", "encrypted.7z"}) {
    SCOPED_TRACE(file);
    std::string archive = ReadArchive(file);
    std::vector<PluginFileInfo> records;
    ASSERT_EQ(ListMemory(archive, records), 0);
    ASSERT_GE(records.size(), 2u);
    for (const PluginFileInfo& record : records) {
      std::string contents;
      EXPECT_EQ(ExtractAsTheLibrary(archive, FullName(record), contents), 2) << FullName(record);
      EXPECT_EQ(ExtractFromFile(ArchivePath(file), record, contents), 2) << FullName(record);
    }
  }
}

// Code page 932 names without the UTF-8 flag, as Japanese Windows writes
// them, list in their own characters; a second byte of 0x5C splits nothing.
TEST_F(ArchivePluginTest, Cp932NamesListAsTheyWereWritten) {
  if (GetACP() != 932) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 932: run under LC_ALL=ja_JP.UTF-8";
  std::vector<PluginFileInfo> records;
  ASSERT_EQ(ListMemory(ReadArchive("cp932.zip"), records), 0);
  std::set<std::string> listed;
  for (const PluginFileInfo& record : records) listed.insert(FullName(record));
  std::string longName;
  for (int i = 0; i < 96; ++i) longName += "\x92\xb7";  // 長, as many as fit before the mark
  longName += "~4.txt";
  EXPECT_EQ(listed, (std::set<std::string>{"\x95\x5c.png", "\x83\x41\x83\x43\x83\x52\x83\x93.png",
                                           "\xcb\xb0\xdb\xb0.png", "\x83\x74\x83\x48\x83\x8b\x83\x5f\\\x83\x5c.txt",
                                           longName}));
  for (const PluginFileInfo& record : records) {
    if (std::string(record.fileName) == "\x83\x5c.txt") {
      EXPECT_STREQ(record.path, "\x83\x74\x83\x48\x83\x8b\x83\x5f\\");
    }
  }
}

// Names in Unicode convert without best fit: no look-alike letters, and a
// fullwidth solidus invents no folder.
TEST_F(ArchivePluginTest, UnicodeNamesConvertWithoutBestFit) {
  std::vector<PluginFileInfo> records;
  ASSERT_EQ(ListMemory(ReadArchive("utf8flag.zip"), records), 0);
  for (const PluginFileInfo& record : records) {
    SCOPED_TRACE(FullName(record));
    EXPECT_STREQ(record.path, "");
    EXPECT_EQ(std::string(record.fileName).find_first_of("/\\"), std::string::npos);
  }
  if (GetACP() == 1252) {
    std::set<std::string> listed;
    for (const PluginFileInfo& record : records) listed.insert(FullName(record));
    EXPECT_EQ(listed.count("?\xf3" "d?.txt"), 1u) << "łódź";
  }
}

// A central directory of 2,000,000 members: a result comes back (the
// listing, or 4 when the memory cannot be had) and the process goes on.
TEST_F(ArchivePluginTest, AHugeDirectoryGivesAResult) {
  std::vector<PluginFileInfo> records;
  int result = List(ArchivePath("huge_directory.zip").c_str(), 0, 0, records);
  RecordProperty("result", result);
  EXPECT_TRUE(result == 0 || result == 4) << result;
  if (result == 0) {
    EXPECT_EQ(records.size(), 2000000u);
  }
  ASSERT_EQ(ListMemory(ReadArchive("small.tar"), records), 0);
}

// Loaded and freed 300 times, each time listing and extracting through
// every decompressor, the plug-in keeps no TLS slot, handle or memory.
TEST_F(ArchivePluginTest, LoadsAndReleasesKeepNothing) {
  const std::string path = ShippedPluginFolder() + "axtavarc.spi";
  auto cycle = [&] {
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module, nullptr);
    auto list = reinterpret_cast<GetArchiveInfoProc>(reinterpret_cast<void*>(GetProcAddress(module, "GetArchiveInfo")));
    for (const char* file : {"solid.7z", "small.tar.xz", "small.tar.bz2", "deflated.zip"}) {
      HLOCAL handle = nullptr;
      ASSERT_EQ(list(ArchivePath(file).c_str(), 0, 0, &handle), 0);
      LocalFree(handle);
    }
    FreeLibrary(module);
  };
  for (int i = 0; i < 20; ++i) cycle();
  DWORD slotBefore = TlsAlloc();
  TlsFree(slotBefore);
  ProcessResources before = MeasureResources();
  for (int i = 0; i < 300; ++i) cycle();
  DWORD slotAfter = TlsAlloc();
  TlsFree(slotAfter);
  ProcessResources after = MeasureResources();
  EXPECT_EQ(slotAfter, slotBefore);
  EXPECT_LE(after.handles, before.handles) << before << " -> " << after;
  EXPECT_LE(after.privateBytes, before.privateBytes + 1024 * 1024) << before << " -> " << after;
  EXPECT_EQ(after.modules, before.modules);
}

}  // namespace
