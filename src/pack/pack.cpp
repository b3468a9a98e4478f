#include "pack/pack.h"

#include <windows.h>

#include <cstring>

#include "common/ansi_names.h"
#include "common/owners.h"
#include "pack/pack_format.h"
#include "pack/pack_state.h"

PackState packState{};

FileOwner OpenForReading(const char* path) {
  // Others may hold the file open for writing, as the C library's streams
  // allow; both lookups and every read open files alike.
  return FileOwner(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool MoveTo(HANDLE file, int64_t position) {
  if (position < 0) return false;
  LARGE_INTEGER distance;
  distance.QuadPart = position;
  return SetFilePointerEx(file, distance, nullptr, FILE_BEGIN) != 0;
}

uint32_t ReadUpTo(HANDLE file, void* destination, uint32_t count) {
  uint32_t filled = 0;
  while (filled < count) {
    DWORD read = 0;
    if (!ReadFile(file, static_cast<char*>(destination) + filled, count - filled, &read, nullptr) || read == 0) break;
    filled += read;
  }
  return filled;
}

namespace {

// The pack that a locator names: its path fits packPath and its offset is
// a signed 32-bit number that is not negative. Neither lookup reads any
// other.
struct PackPlace {
  bool usable;
  int32_t offset;
};
PackPlace PlaceOf(const LocatorParts& parts) {
  if (parts.path.empty() || parts.path.size() > PackTextCapacity - 1) return {false, 0};
  PackOffset offset = ParseOffsetText(parts.offsetText.data(), parts.offsetText.size());
  if (!offset.fits || offset.value < 0) return {false, 0};
  return {true, offset.value};
}

// Reads the header at baseOffset of packPath into the pack state.
int32_t ReadPackHeader(PackState& pack) {
  pack.problem = PackProblem::CannotOpen;
  FileOwner file = OpenForReading(pack.packPath);
  if (!file) return -1;
  pack.problem = PackProblem::NoHeader;
  if (!MoveTo(file.get(), pack.baseOffset)) return -1;
  PackHeader header;
  if (!DecodePackHeader(pack.recordBuffer, ReadUpTo(file.get(), pack.recordBuffer, PackHeaderSize), header)) return -1;
  pack.dataStart = int64_t{pack.baseOffset} + header.dataOffset;
  pack.entryCount = static_cast<int32_t>(header.entryCount);
  pack.problem = PackProblem::NoMagic;
  if (!HasPackMagic(header)) return -1;
  pack.packValid = 1;
  pack.problem = PackProblem::None;
  return 0;
}

// Whether the name is the stored one under the system locale, ignoring
// case and non-spacing marks; the stored name ends at its first zero byte.
bool SameNameInLocale(const char* name, const PackEntry& entry) {
  return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE | NORM_IGNORENONSPACE, name, -1, entry.name,
                        static_cast<int>(StoredNameLength(entry))) == CSTR_EQUAL;
}

// Offers the directory's entries, read from the file's position a block
// at a time, in order to offer(entry) until it answers true (the choice is
// final). The count is read as unsigned: a count that the file cannot hold
// ends where the entries that are there end. No memory is taken, so a
// lookup never fails for the want of it.
template <class Offer>
void OfferDirectory(HANDLE file, uint32_t entryCount, Offer&& offer) {
  constexpr uint32_t BlockEntries = 64;
  unsigned char block[BlockEntries * PackEntrySize];
  for (uint32_t remaining = entryCount; remaining > 0;) {
    uint32_t wantedEntries = remaining < BlockEntries ? remaining : BlockEntries;
    uint32_t read = ReadUpTo(file, block, wantedEntries * static_cast<uint32_t>(PackEntrySize));
    uint32_t whole = WholeEntries(wantedEntries, read);
    for (uint32_t index = 0; index < whole; ++index) {
      PackEntry entry;
      DecodePackEntry(block + size_t{index} * PackEntrySize, PackEntrySize, entry);
      if (offer(entry)) return;
    }
    if (whole < wantedEntries) return;  // the file ends inside the directory
    remaining -= wantedEntries;
  }
}

// The size of the entry that the lookups agree on for the name in the pack
// that the locator names (ChooseSizedEntry's choice in pack_format.h, over
// the directory read a block at a time); false when the name is not there,
// or there is no pack there. Every handle is released before it returns.
bool LookUpEntrySize(const char* name, const char* locator, uint32_t& size) {
  if (locator == nullptr) return false;
  WantedPackName wanted;
  if (!PrepareWantedName(AnsiCodePageOfSystem(), name, wanted)) return false;  // longer than any stored name
  LocatorParts parts = ReadLocator(locator);
  PackPlace place = PlaceOf(parts);
  if (!place.usable) return false;
  char path[PackTextCapacity];
  std::memcpy(path, parts.path.data(), parts.path.size());
  path[parts.path.size()] = '\0';

  FileOwner file = OpenForReading(path);
  if (!file) return false;
  if (!MoveTo(file.get(), place.offset)) return false;
  unsigned char headerBytes[PackHeaderSize];
  PackHeader header;
  if (!DecodePackHeader(headerBytes, ReadUpTo(file.get(), headerBytes, sizeof headerBytes), header)) return false;
  // Bytes without the magic are no pack: a locator a few bytes off would
  // otherwise find names in whatever lies there.
  if (!HasPackMagic(header)) return false;

  // Each reading of the directory starts at its first entry.
  auto offerDirectory = [&](auto&& offer) {
    if (MoveTo(file.get(), int64_t{place.offset} + static_cast<int64_t>(PackHeaderSize)))
      OfferDirectory(file.get(), header.entryCount, offer);
  };
  PackEntry entry;
  if (!ChooseSizedEntry(wanted, offerDirectory, [&](const PackEntry& e) { return SameNameInLocale(name, e); }, entry))
    return false;
  size = entry.size;
  return true;
}

}  // namespace

int32_t OpenPack(char* locator) {
  PackState& pack = packState;
  LocatorParts parts;
  if (locator != nullptr) parts = SplitLocator(locator);
  PackPlace place = PlaceOf(parts);
  // A recorded pack with entries stays in force while the locator names
  // it: the size lookup reads the locator at every call, so the bytes must
  // come from the pack that the locator names.
  if (pack.packValid != 0 && pack.entryCount != 0 && locator != nullptr && place.usable &&
      place.offset == pack.baseOffset && parts.path == pack.packPath)
    return 0;
  // Without a locator (before SpiInit, after SpiExit) the size lookup finds
  // nothing, so no bytes may come from a pack recorded earlier either.
  pack.dataStart = 0;
  pack.packValid = 0;
  pack.problem = PackProblem::NoLocator;
  if (locator == nullptr) return -1;

  PackOffset offset = ParseOffsetText(parts.offsetText.data(), parts.offsetText.size());
  pack.baseOffset = offset.fits && offset.value > 0 ? offset.value : 0;
  pack.problem = PackProblem::BadOffset;
  if (!offset.fits || offset.value < 0) return -1;
  // A path that does not fit is not opened at all, rather than cut short.
  pack.problem = PackProblem::LongPath;
  if (parts.path.size() > PackTextCapacity - 1) {
    pack.packPath[0] = '\0';
    return -1;
  }
  std::memcpy(pack.packPath, parts.path.data(), parts.path.size());
  pack.packPath[parts.path.size()] = '\0';
  return ReadPackHeader(pack);
}

uint32_t FindPackEntrySize(const char* name, const char* locator) {
  // The answer travels in the last-error code, so it is set after the
  // lookup has released its handle, as the very last call.
  uint32_t size = 0;
  bool found = LookUpEntrySize(name, locator, size);
  SetLastError(found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  return found ? size : 0;
}

int32_t SeekPackEntry(const char* name) {
  PackState& pack = packState;
  pack.packFile.reset();
  WantedPackName wanted;
  if (!PrepareWantedName(AnsiCodePageOfSystem(), name, wanted)) return -1;
  FileOwner file = OpenForReading(pack.packPath);
  if (!file) return -1;
  if (!MoveTo(file.get(), int64_t{pack.baseOffset} + static_cast<int64_t>(PackHeaderSize))) return -1;

  // Entries are read up to the first exact match.
  PositionedChoice choice;
  OfferDirectory(file.get(), static_cast<uint32_t>(pack.entryCount),
                 [&](const PackEntry& entry) { return OfferEntry(wanted, entry, choice); });
  if (!HasChoice(choice)) return -1;
  pack.entryOffset = choice.entry.offset;
  if (!MoveTo(file.get(), pack.dataStart + choice.entry.offset)) return -1;
  pack.packFile = std::move(file);
  return 0;
}
