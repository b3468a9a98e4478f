// axtavzip.spi called directly, as any host calls an archive plug-in, on
// archives that Info-ZIP's zip wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "susie_plugin.h"
#include "shipped_tests/sample_cases.h"
#include "support/bench.h"
#include "support/shipped_samples.h"

namespace {

std::string FullName(const PluginFileInfo& record) { return std::string(record.path) + record.fileName; }
std::string Method(const PluginFileInfo& record) {
  return std::string(reinterpret_cast<const char*>(record.method), strnlen(reinterpret_cast<const char*>(record.method), 8));
}

class ArchivePluginTest : public ::testing::Test {
 protected:
  ShippedPlugin plugin{"axtavzip.spi"};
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

  // GetFile from memory, handed exactly position .. position + packedSize
  // of the archive, as the library hands it.
  int Extract(const std::string& archive, const PluginFileInfo& record, std::string& contents) {
    contents.clear();
    EXPECT_LE(uint64_t{record.position} + record.packedSize, archive.size()) << FullName(record);
    GuardedBytes span(archive.substr(record.position, record.packedSize));
    HLOCAL handle = nullptr;
    int result = getFile(span.data(), span.size(), reinterpret_cast<char*>(&handle),
                         PluginInputInMemory | PluginOutputToMemory, nullptr, 0);
    if (result != 0) {
      EXPECT_EQ(handle, nullptr) << "a failed call left a handle";
      return result;
    }
    const char* bytes = static_cast<const char*>(LocalLock(handle));
    EXPECT_NE(bytes, nullptr);
    EXPECT_GE(LocalSize(handle), record.fileSize);
    if (bytes != nullptr) contents.assign(bytes, record.fileSize);
    LocalUnlock(handle);
    LocalFree(handle);
    return result;
  }

  const PluginFileInfo* Find(const std::vector<PluginFileInfo>& records, const std::string& name) {
    for (const PluginFileInfo& record : records) {
      if (FullName(record) == name) return &record;
    }
    ADD_FAILURE() << "no member " << name;
    return nullptr;
  }
};

TEST_F(ArchivePluginTest, PluginInfoGivesVersionDescriptionAndThePattern) {
  ASSERT_TRUE(plugin.loaded());
  ASSERT_NE(getFileInfo, nullptr);
  char buffer[256];
  ASSERT_EQ(getPluginInfo(0, buffer, 5), 4);
  EXPECT_STREQ(buffer, "00AM");
  EXPECT_GT(getPluginInfo(1, buffer, sizeof buffer), 0);
  EXPECT_GT(getPluginInfo(2, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "*.zip;*.cbz");
  EXPECT_GT(getPluginInfo(3, buffer, sizeof buffer), 0);
  EXPECT_EQ(getPluginInfo(4, buffer, sizeof buffer), 0);
}

TEST_F(ArchivePluginTest, IsSupportedTakesZipFilesByContent) {
  const struct {
    const char* sample;
    int answer;
  } cases[] = {{"deflated.zip", 1}, {"piped.zip", 1}, {"empty.zip", 1}, {"stdin.zip", 1},
               {"colour.png", 0},   {"few.gif", 0}};
  for (const auto& file : cases) {
    std::string head = ReadSample(file.sample).substr(0, 2048);
    head.resize(2048, '\0');
    EXPECT_EQ(isSupported("archive.png", &head[0]), file.answer) << file.sample;
    HANDLE handle = CreateFileA(SamplePath(file.sample).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(isSupported(file.sample, handle), file.answer) << file.sample << " by handle";
    CloseHandle(handle);
  }
}

// Stored, deflated, and written through a pipe (sizes and CRC in data
// descriptors after the data): every member is listed with the Susie name
// split, its size, time and CRC, and extracts from exactly its span.
TEST_F(ArchivePluginTest, ListsAndExtractsWhatZipStored) {
  std::map<std::string, std::string> expected = TreeMembers();
  for (const char* sample : {"stored.zip", "deflated.zip", "piped.zip"}) {
    SCOPED_TRACE(sample);
    std::string archive = ReadSample(sample);
    std::vector<PluginFileInfo> records;
    ASSERT_EQ(ListMemory(archive, records), 0);
    ASSERT_EQ(records.size(), expected.size());
    bool deflated = false;
    for (const PluginFileInfo& record : records) {
      std::string name = FullName(record);
      SCOPED_TRACE(name);
      ASSERT_EQ(expected.count(name), 1u);
      const std::string& contents = expected[name];
      EXPECT_TRUE(std::string(record.path).empty() || std::string(record.path).back() == '\\');
      EXPECT_EQ(std::string(record.fileName).find('\\'), std::string::npos);
      EXPECT_EQ(record.fileSize, contents.size());
      EXPECT_EQ(record.crc, ZipCrc32(contents));
      EXPECT_EQ(record.timestamp, SampleTime);
      std::string method = Method(record);
      EXPECT_TRUE(method == "Store" || method == "Deflate") << method;
      deflated = deflated || method == "Deflate";
      if (std::string(sample) == "stored.zip") {
        EXPECT_EQ(method, "Store");
      }
      std::string extracted;
      ASSERT_EQ(Extract(archive, record, extracted), 0);
      EXPECT_EQ(extracted, contents);
    }
    EXPECT_EQ(deflated, std::string(sample) != "stored.zip");
  }
}

// From a file, the archive starting at an offset within it: positions count
// from the file's start, and GetFile takes the file name and the position.
TEST_F(ArchivePluginTest, ListsAndExtractsFromAFileAtAnOffset) {
  std::map<std::string, std::string> expected = TreeMembers();
  for (const char* sample : {"deflated.zip", "piped.zip"}) {
    SCOPED_TRACE(sample);
    std::string archive = ReadSample(sample);
    std::string held = std::string(300, 'x') + archive;
    std::string path = scratch.Write("held.bin", held);
    std::vector<PluginFileInfo> fromFile, fromMemory;
    ASSERT_EQ(List(path.c_str(), 300, 0, fromFile), 0);
    ASSERT_EQ(ListMemory(archive, fromMemory), 0);
    ASSERT_EQ(fromFile.size(), fromMemory.size());
    for (size_t i = 0; i < fromFile.size(); ++i) {
      SCOPED_TRACE(FullName(fromFile[i]));
      EXPECT_EQ(FullName(fromFile[i]), FullName(fromMemory[i]));
      EXPECT_EQ(fromFile[i].position, fromMemory[i].position + 300);
      EXPECT_EQ(fromFile[i].packedSize, fromMemory[i].packedSize);
      HLOCAL handle = nullptr;
      ASSERT_EQ(getFile(path.c_str(), static_cast<int32_t>(fromFile[i].position), reinterpret_cast<char*>(&handle),
                        PluginOutputToMemory, nullptr, 0),
                0);
      std::string contents(static_cast<const char*>(LocalLock(handle)), fromFile[i].fileSize);
      LocalUnlock(handle);
      LocalFree(handle);
      EXPECT_EQ(contents, expected[FullName(fromFile[i])]);
    }
    // Found by name in the file as in memory.
    PluginFileInfo record{};
    ASSERT_EQ(getFileInfo(path.c_str(), 300, "pics\\few.gif", PluginIgnoreCase, &record), 0);
    EXPECT_EQ(record.position, Find(fromFile, "pics\\few.gif")->position);
  }
}

TEST_F(ArchivePluginTest, GetFileWritesAMemberIntoAFolder) {
  std::string archive = ReadSample("deflated.zip");
  std::vector<PluginFileInfo> records;
  ASSERT_EQ(ListMemory(archive, records), 0);
  const PluginFileInfo* member = Find(records, "pics\\deep\\er\\alpha.png");
  ASSERT_NE(member, nullptr);
  std::string folder = scratch.MakeFolder("out");
  GuardedBytes span(archive.substr(member->position, member->packedSize));
  ASSERT_EQ(getFile(span.data(), span.size(), &folder[0], PluginInputInMemory, nullptr, 0), 0);
  EXPECT_EQ(ReadWholeFile(folder + "\\alpha.png"), ReadSample("alpha.png"));
  EXPECT_GE(getFile(span.data(), span.size(), const_cast<char*>("scratch\\no such folder"), PluginInputInMemory,
                    nullptr, 0),
            2);
}

TEST_F(ArchivePluginTest, GetFileInfoFindsAMemberByItsFullName) {
  std::string archive = ReadSample("deflated.zip");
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
    const PluginFileInfo* listed = Find(records, query.found);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(std::memcmp(&record, listed, sizeof record), 0);
  }
}

// Info-ZIP never sets the UTF-8 flag; an archive that does gets the same
// conversion to the ANSI code page.
TEST_F(ArchivePluginTest, NamesFlaggedAsUtf8AreConverted) {
  std::string archive = ReadSample("utf8.zip");
  SetZipUtf8Flags(archive);
  std::vector<PluginFileInfo> records;
  ASSERT_EQ(ListMemory(archive, records), 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(FullName(records[0]), Ansi(L"caf\u00e9.txt"));
  std::string contents;
  ASSERT_EQ(Extract(archive, records[0], contents), 0);
  EXPECT_EQ(contents, "caf\xc3\xa9\n");
}

// Written from standard input, zip puts the sizes in ZIP64 fields.
TEST_F(ArchivePluginTest, ReadsZip64SizeFields) {
  std::string archive = ReadSample("stdin.zip");
  std::vector<PluginFileInfo> records;
  ASSERT_EQ(ListMemory(archive, records), 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(FullName(records[0]), "-");
  std::string contents;
  ASSERT_EQ(Extract(archive, records[0], contents), 0);
  EXPECT_EQ(contents, ReadSample("colour.png"));
}

TEST_F(ArchivePluginTest, OpensArchivesOfMoreThan65535Members) {
  std::string archive = ReadSample("many.zip");
  std::vector<PluginFileInfo> records;
  ASSERT_EQ(ListMemory(archive, records), 0);
  EXPECT_EQ(records.size(), 65541u);
  const PluginFileInfo* picture = Find(records, "zz.png");
  ASSERT_NE(picture, nullptr);
  std::string contents;
  ASSERT_EQ(Extract(archive, *picture, contents), 0);
  EXPECT_EQ(contents, ReadSample("colour.png"));
}

TEST_F(ArchivePluginTest, AnEmptyArchiveListsNoMember) {
  std::vector<PluginFileInfo> records;
  ASSERT_EQ(ListMemory(ReadSample("empty.zip"), records), 0);
  EXPECT_TRUE(records.empty());
}

// Encrypted and bzip2 members are listed, but GetFile refuses them with 2.
TEST_F(ArchivePluginTest, UnsupportedMethodsAndEncryptionAreRefused) {
  const struct {
    const char* sample;
    size_t members;
    const char* method;
  } cases[] = {{"encrypted.zip", 2, "Store"}, {"bzip2.zip", 1, "BZip2"}};
  for (const auto& file : cases) {
    SCOPED_TRACE(file.sample);
    std::string archive = ReadSample(file.sample);
    std::vector<PluginFileInfo> records;
    ASSERT_EQ(ListMemory(archive, records), 0);
    ASSERT_EQ(records.size(), file.members);
    EXPECT_EQ(Method(records[0]), file.method);
    for (const PluginFileInfo& record : records) {
      std::string contents;
      EXPECT_EQ(Extract(archive, record, contents), 2) << FullName(record);
    }
  }
}

TEST_F(ArchivePluginTest, CutOrDamagedArchivesFailWithoutReadingPastTheirBytes) {
  std::string archive = ReadSample("deflated.zip");
  std::vector<PluginFileInfo> records;
  for (size_t cut : {size_t{0}, size_t{21}, size_t{100}, archive.size() / 2, archive.size() - 30, archive.size() - 1}) {
    EXPECT_GE(ListMemory(archive.substr(0, cut), records), 2) << "cut to " << cut;
  }
  EXPECT_GE(ListMemory("PK\5\6 not an end record at all", records), 2);

  ASSERT_EQ(ListMemory(archive, records), 0);
  for (const PluginFileInfo& record : records) {
    SCOPED_TRACE(FullName(record));
    if (record.fileSize == 0) continue;
    // One byte short of the span.
    PluginFileInfo shorter = record;
    --shorter.packedSize;
    std::string contents;
    EXPECT_GE(Extract(archive, shorter, contents), 2);
    // A changed byte in the stored data fails the CRC, or the inflation.
    std::string damaged = archive;
    size_t at = record.position + record.packedSize - 1;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x55);
    EXPECT_GE(Extract(damaged, record, contents), 2);
  }
  // Stored data that is damaged shows only by its CRC.
  std::string stored = ReadSample("stored.zip");
  ASSERT_EQ(ListMemory(stored, records), 0);
  const PluginFileInfo* readme = Find(records, "readme.txt");
  ASSERT_NE(readme, nullptr);
  stored[readme->position + readme->packedSize - 2] ^= 0x20;
  std::string contents;
  EXPECT_EQ(Extract(stored, *readme, contents), 3);
}

}  // namespace
