// Every allocation of the data pack's byte-level code failing in turn, over
// a pack that the tests' pack writer makes, held in a host file from an
// offset on as a game's executable holds it: the locator "path,offset" is
// copied and split, the header read at the offset, and each member found by
// both lookups (names on code page 932 whose second byte is an ASCII
// capital among them) and its bytes taken. Each run finds every member
// exactly, or stops where the locator's copy could not be had.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ansi_names.h"
#include "pack/pack_format.h"
#include "support/failing_allocator.h"
#include "tools/pack_writer.h"

namespace {

struct Sample {
  std::vector<PackMember> members;
  std::string hostFile;
  std::string locator;
  uint32_t offset;
};

// The member's bytes as both lookups find them, or false.
bool Found(const AnsiCodePage& page, const unsigned char* pack, size_t size, const PackHeader& header,
           const PackMember& member) {
  WantedPackName wanted;
  if (!PrepareWantedName(page, member.name.c_str(), wanted)) return false;
  const unsigned char* directory = pack + PackHeaderSize;
  PackEntry positioned{}, sized{};
  if (!ChoosePositionedEntry(wanted, directory, size - PackHeaderSize, header.entryCount, positioned)) return false;
  auto same = [&](const PackEntry& entry) { return StoredNameEquals(entry, member.name.c_str()); };
  if (!ChooseSizedEntry(wanted, directory, size - PackHeaderSize, header.entryCount, same, sized)) return false;
  if (positioned.offset != sized.offset || positioned.size != sized.size) return false;
  uint64_t start = uint64_t{header.dataOffset} + positioned.offset;
  if (start + positioned.size > size) return false;
  return positioned.size == member.bytes.size() && std::memcmp(pack + start, member.bytes.data(), positioned.size) == 0;
}

// False when a run answered wrongly; a locator that could not be copied is
// the one answer of "no memory".
bool Read(const Sample& sample) {
  auto locator = CopyLocator(sample.locator.c_str());
  if (locator == nullptr) return true;
  LocatorParts parts = SplitLocator(locator.get());
  PackOffset offset = ParseOffsetText(parts.offsetText.data(), parts.offsetText.size());
  if (parts.path != "game.exe" || !offset.fits || offset.value != static_cast<int32_t>(sample.offset)) return false;
  const auto* pack = reinterpret_cast<const unsigned char*>(sample.hostFile.data()) + offset.value;
  size_t size = sample.hostFile.size() - static_cast<size_t>(offset.value);
  PackHeader header;
  if (!DecodePackHeader(pack, size, header) || !HasPackMagic(header)) return false;
  static const AnsiCodePage shiftJis = ShiftJisCodePage();
  for (const PackMember& member : sample.members) {
    if (!Found(shiftJis, pack, size, header, member)) return false;
  }
  return true;
}

}  // namespace

int main() {
  Sample sample;
  // "アイコン.bmp" and "ゲーム.dat" in code page 932: ア is 83 41, ゲ 83 51.
  sample.members = {{"title.bmp", "BM title pixels"},
                    {"\x83\x41\x83\x43\x83\x52\x83\x93.bmp", "BM icon"},
                    {"\x83\x51\x81\x5b\x83\x80.dat", std::string(3000, 'g')},
                    {"empty.txt", ""}};
  sample.offset = 4096;
  sample.hostFile = PackInHostFile(WritePack(sample.members), sample.offset, "trailer");
  sample.locator = PackLocatorText("game.exe", sample.offset);
  if (!Read(sample)) {
    std::printf("the pack: wrong with no allocation failing\n");
    return 1;
  }
  return fuzz::FailEachAllocation("the pack", [&] { return Read(sample); }) ? 0 : 1;
}
