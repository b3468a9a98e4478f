// Both shipped plug-ins as a picture viewer calls them: eight threads at
// once, each drawing and extracting in a loop, from memory and from files,
// every format. Each call must give what it gives on a single thread, byte
// for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "iftavimg/picture_info.h"
#include "shipped_tests/archive_cases.h"
#include "shipped_tests/sample_cases.h"
#include "support/bench.h"
#include "support/shipped_samples.h"
#include "susie_plugin.h"

namespace {

// A handle's bytes, freed.
std::string TakeBytes(HLOCAL handle) {
  if (handle == nullptr) return "(no handle)";
  const char* bytes = static_cast<const char*>(LocalLock(handle));
  std::string contents = bytes != nullptr ? std::string(bytes, LocalSize(handle)) : "(unlockable)";
  LocalUnlock(handle);
  LocalFree(handle);
  return contents;
}

std::string Outcome(int result, const std::string& bytes = {}) { return std::to_string(result) + ":" + bytes; }

class PluginThreadsTest : public ::testing::Test {
 protected:
  ShippedPlugin images{"iftavimg.spi"};
  ShippedPlugin archives{"axtavarc.spi"};
  GetPictureProc getPicture = images.Entry<GetPictureProc>("GetPicture");
  GetPictureInfoProc getPictureInfo = images.Entry<GetPictureInfoProc>("GetPictureInfo");
  GetArchiveInfoProc getArchiveInfo = archives.Entry<GetArchiveInfoProc>("GetArchiveInfo");
  GetFileInfoProc getFileInfo = archives.Entry<GetFileInfoProc>("GetFileInfo");
  GetFileProc getFile = archives.Entry<GetFileProc>("GetFile");

  // The bytes the calls read from memory; they outlive every thread.
  std::vector<std::string> held;
  // Each call, giving its result and every byte it handed back.
  std::vector<std::function<std::string()>> calls;
  std::vector<std::string> labels;  // what each call is, for a failure's message
  void Label(const std::string& what) {
    while (labels.size() < calls.size()) labels.push_back(what);
  }

  const std::string& Hold(std::string bytes) {
    held.push_back(std::move(bytes));
    return held.back();
  }

  void AddPicture(const std::string& file) {
    const std::string& bytes = Hold(ReadSample(file));
    std::string path = SamplePath(file);
    auto picture = [this](const char* source, int32_t length, unsigned flags) {
      HLOCAL info = nullptr, bits = nullptr;
      int result = getPicture(source, length, flags, &info, &bits, nullptr, 0);
      std::string header = TakeBytes(info), pixels = TakeBytes(bits);
      return Outcome(result, result == 0 ? header + pixels : std::string());
    };
    auto information = [this](const char* source, int32_t length, unsigned flags) {
      PictureInfo info{};
      int result = getPictureInfo(source, length, flags, &info);
      return Outcome(result, std::string(reinterpret_cast<const char*>(&info), sizeof info));
    };
    const char* data = bytes.data();
    int32_t size = static_cast<int32_t>(bytes.size());
    calls.push_back([=] { return picture(data, size, PluginInputInMemory); });
    calls.push_back([=] { return picture(path.c_str(), 0, 0); });
    calls.push_back([=] { return information(data, size, PluginInputInMemory); });
    calls.push_back([=] { return information(path.c_str(), 0, 0); });
    Label(file);
  }

  // The listing from memory and from the file; every member drawn as
  // Tavrospi draws it (GetFileInfo on the archive in memory, GetFile on
  // the member's span) and extracted from the file by its position.
  void AddArchive(const std::string& file) {
    const std::string& bytes = Hold(ReadArchive(file));
    std::string path = ArchivePath(file);
    const char* data = bytes.data();
    int32_t size = static_cast<int32_t>(bytes.size());
    auto listing = [this](const char* source, int32_t length, unsigned flags) {
      HLOCAL records = nullptr;
      int result = getArchiveInfo(source, length, flags, &records);
      return Outcome(result, result == 0 ? TakeBytes(records) : std::string());
    };
    calls.push_back([=] { return listing(data, size, PluginInputInMemory); });
    calls.push_back([=] { return listing(path.c_str(), 0, 0); });
    Label(file + " listed");

    HLOCAL handle = nullptr;
    ASSERT_EQ(getArchiveInfo(data, size, PluginInputInMemory, &handle), 0) << file;
    std::string records = TakeBytes(handle);
    for (size_t at = 0; at + sizeof(PluginFileInfo) <= records.size(); at += sizeof(PluginFileInfo)) {
      PluginFileInfo record;
      std::memcpy(&record, records.data() + at, sizeof record);
      if (record.method[0] == 0) break;
      std::string name = std::string(record.path) + record.fileName;
      calls.push_back([=] {
        PluginFileInfo found{};
        int result = getFileInfo(data, size, name.c_str(), PluginInputInMemory, &found);
        if (result != 0) return Outcome(result);
        if (uint64_t{found.position} + found.packedSize > static_cast<uint64_t>(size)) return Outcome(-1);
        HLOCAL member = nullptr;
        result = getFile(data + found.position, static_cast<int32_t>(found.packedSize), reinterpret_cast<char*>(&member),
                         PluginInputInMemory | PluginOutputToMemory, nullptr, 0);
        return Outcome(result, result == 0 ? TakeBytes(member) : std::string());
      });
      uint32_t position = record.position;
      calls.push_back([=] {
        HLOCAL member = nullptr;
        int result = getFile(path.c_str(), static_cast<int32_t>(position), reinterpret_cast<char*>(&member),
                             PluginOutputToMemory, nullptr, 0);
        return Outcome(result, result == 0 ? TakeBytes(member) : std::string());
      });
      Label(file + ": " + name);
    }
  }
};

TEST_F(PluginThreadsTest, EightThreadsGetWhatOneThreadGets) {
  ASSERT_TRUE(images.loaded());
  ASSERT_TRUE(archives.loaded());
  held.reserve(256);  // the calls keep pointers into these strings
  for (const PictureCase& picture : Pictures) AddPicture(picture.file);
  for (const char* refused : RefusedPictures) AddPicture(refused);
  // Two members of the same size that differ in every byte, and every
  // format of the archive plug-in.
  AddArchive("threads.zip");
  for (const ArchiveCase& archive : Archives) AddArchive(archive.file);
  for (const char* file : {"encrypted.zip", "encrypted.7z"}) AddArchive(file);
  ASSERT_LE(held.size(), 256u);

  std::vector<std::string> expected;
  for (const auto& call : calls) expected.push_back(call());

  constexpr int ThreadCount = 8;
  const size_t callsPerThread = calls.size() < 1500 ? 1500 : calls.size();
  std::atomic<int> mismatches{0};
  std::vector<std::string> firstMismatch(ThreadCount);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < ThreadCount; ++thread) {
    threads.emplace_back([&, thread] {
      // Each thread walks the calls in its own order, so that different
      // calls and formats overlap.
      size_t step = 1 + 2 * static_cast<size_t>(thread);
      while (calls.size() % step == 0 && step > 1) step += 2;
      for (size_t n = 0; n < callsPerThread; ++n) {
        size_t pick = (n * step + static_cast<size_t>(thread) * 97) % calls.size();
        if (calls[pick]() != expected[pick]) {
          if (mismatches++ == 0 || firstMismatch[thread].empty()) firstMismatch[thread] = labels[pick] + " (" + std::to_string(pick % 4) + ");";
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::string where;
  for (const std::string& text : firstMismatch) where += text.empty() ? "" : text + " ";
  EXPECT_EQ(mismatches.load(), 0) << ThreadCount * callsPerThread << " calls; first mismatches: " << where;
}

}  // namespace
