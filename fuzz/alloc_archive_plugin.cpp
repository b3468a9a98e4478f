// Every allocation of the archive plug-in failing in turn, through its
// entry points as Tavrospi.dll calls them, for each archive named on the
// command line: GetArchiveInfo from memory, then GetFileInfo and GetFile
// (to memory) of the first and the last member, and the same from the file
// by name (after --listing, the listing alone). Each call answers 0 with
// what a run without failures gives, or 4 (no memory) with no handle.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "susie_plugin.h"

extern "C" {
int GetArchiveInfo(const char* source, int32_t length, unsigned flags, HLOCAL* handle);
int GetFileInfo(const char* source, int32_t length, const char* memberName, unsigned flags, PluginFileInfo* record);
int GetFile(const char* source, int32_t length, char* destination, unsigned flags, PluginProgress progress,
            int32_t userData);
}

namespace {

// What the calls gave; a failed call leaves its part empty.
struct Outcome {
  std::vector<char> listing;
  std::vector<std::vector<char>> members;  // first and last, from memory, then from the file
  bool operator==(const Outcome& other) const { return listing == other.listing && members == other.members; }
};

// 0 or 4; any other answer is reported.
bool Answered(const char* call, int result) {
  if (result == 0 || result == 4) return true;
  std::fprintf(stderr, "%s answered %d\n", call, result);
  return false;
}

std::vector<char> Contents(HLOCAL block) {
  fuzz::Uncounted uncounted;
  const char* at = static_cast<const char*>(LocalLock(block));
  std::vector<char> copy(at, at + LocalSize(block));
  LocalUnlock(block);
  LocalFree(block);
  return copy;
}

// False when a call answered other than 0 or 4, or failed and left a handle.
bool DrawMember(const char* name, const std::vector<char>& bytes, const PluginFileInfo& listed, bool fromFile,
                Outcome& got) {
  char member[400];
  std::snprintf(member, sizeof member, "%s%s", listed.path, listed.fileName);
  const char* source = fromFile ? name : bytes.data();
  int32_t length = fromFile ? 0 : static_cast<int32_t>(bytes.size());
  unsigned flags = fromFile ? 0 : PluginInputInMemory;
  PluginFileInfo record{};
  int found = GetFileInfo(source, length, member, flags, &record);
  {
    fuzz::Uncounted uncounted;
    got.members.emplace_back();
  }
  if (found != 0) return Answered("GetFileInfo", found);
  HLOCAL extracted = nullptr;
  int result = fromFile ? GetFile(name, static_cast<int32_t>(record.position), reinterpret_cast<char*>(&extracted),
                                  PluginOutputToMemory, nullptr, 0)
                        // An empty span past the bytes is given as their end.
                        : GetFile(bytes.data() + std::min<size_t>(record.position, bytes.size()),
                                  static_cast<int32_t>(record.packedSize),
                                  reinterpret_cast<char*>(&extracted), PluginInputInMemory | PluginOutputToMemory,
                                  nullptr, 0);
  if (result != 0) return Answered("GetFile", result) && extracted == nullptr;
  std::vector<char> contents = Contents(extracted);
  fuzz::Uncounted uncounted;
  got.members.back() = std::move(contents);
  return true;
}

// --listing: the archives that follow are listed only (a large listing's
// allocations repeat per member; the members' calls are tried on the
// others).
bool listingOnly = false;

bool Draw(const char* name, const std::vector<char>& bytes, Outcome& got) {
  HLOCAL handle = nullptr;
  int listed = GetArchiveInfo(bytes.data(), static_cast<int32_t>(bytes.size()), PluginInputInMemory, &handle);
  if (listed != 0) return Answered("GetArchiveInfo", listed) && handle == nullptr;
  std::vector<char> listing = Contents(handle);
  {
    fuzz::Uncounted uncounted;
    got.listing = std::move(listing);
  }
  // The records up to the one that ends them: the block may be larger.
  const auto* records = reinterpret_cast<const PluginFileInfo*>(got.listing.data());
  const size_t room = got.listing.size() / sizeof(PluginFileInfo);
  size_t count = 0;
  while (count < room && records[count].method[0] != 0) ++count;
  if (count == room) {
    std::fprintf(stderr, "the listing has no end record\n");
    return false;
  }
  {
    fuzz::Uncounted uncounted;
    got.listing.resize((count + 1) * sizeof(PluginFileInfo));
  }
  records = reinterpret_cast<const PluginFileInfo*>(got.listing.data());
  if (count == 0 || listingOnly) return true;
  bool right = true;
  for (bool fromFile : {false, true}) {
    right &= DrawMember(name, bytes, records[0], fromFile, got);
    right &= DrawMember(name, bytes, records[count - 1], fromFile, got);
  }
  return right;
}

}  // namespace

int main(int count, char** arguments) {
  bool allRight = true;
  for (int i = 1; i < count; ++i) {
    if (std::strcmp(arguments[i], "--listing") == 0) {
      listingOnly = true;
      continue;
    }
    std::vector<char> bytes;
    FILE* file = std::fopen(arguments[i], "rb");
    if (file == nullptr) {
      std::printf("%s: cannot be read\n", arguments[i]);
      return 1;
    }
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<char>(c));
    std::fclose(file);
    Outcome expected;
    if (!Draw(arguments[i], bytes, expected) || (expected.members.empty() && !listingOnly)) {
      std::printf("%s: no members without failures\n", arguments[i]);
      allRight = false;
      continue;
    }
    for (const auto& member : expected.members) {
      if (member.empty()) {
        std::printf("%s: a member not drawn without failures\n", arguments[i]);
        allRight = false;
      }
    }
    allRight &= fuzz::FailEachAllocation(arguments[i], [&] {
      Outcome got;
      if (!Draw(arguments[i], bytes, got)) return false;
      // Whatever succeeded is what a run without failures gave.
      if (!got.listing.empty() && got.listing != expected.listing) {
        std::fprintf(stderr, "the listing differs\n");
        return false;
      }
      for (size_t m = 0; m < got.members.size(); ++m) {
        if (!got.members[m].empty() && got.members[m] != expected.members[m]) {
          std::fprintf(stderr, "member %zu differs\n", m);
          return false;
        }
      }
      return true;
    });
  }
  return allRight ? 0 : 1;
}
