// Fuzzes the data pack's byte-level code: the locator split and its offset
// text, the header and entry decoders, and the entry that both lookups take
// for a name, on code pages 932 and 1252, over exactly the bytes given.
//
// Input: a locator text up to the first '\n', a wanted name up to the
// next '\n', and the pack's bytes after it (see pack_seeds.cpp).
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/ansi_names.h"
#include "pack/pack_format.h"

namespace {

// Splits the input at the first '\n': the part before it, and the rest.
std::string TakeLine(const uint8_t*& data, size_t& size) {
  const void* end = std::memchr(data, '\n', size);
  size_t length = end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(end) - data) : size;
  std::string line(reinterpret_cast<const char*>(data), length);
  size_t taken = end != nullptr ? length + 1 : length;
  data += taken;
  size -= taken;
  return line;
}

// The locator copy is a heap block of exactly the text and two NULs: the
// sanitizer sees any read past it.
void CheckLocator(const std::string& text) {
  auto locator = CopyLocator(text.c_str());
  LocatorParts parts = SplitLocator(locator.get());
  if (ReadLocator(locator.get()) != parts) std::abort();   // the split form reads the same
  if (SplitLocator(locator.get()) != parts) std::abort();  // and splits to itself
  std::string path(parts.path), offsetText(parts.offsetText);
  auto pathOnly = CopyLocator(path.c_str());
  LocatorParts other = ReadLocator(pathOnly.get());
  if (other.path != parts.path || !other.offsetText.empty()) std::abort();

  // The same value as the C library's reading, whenever it fits.
  PackOffset offset = ParseOffsetText(parts.offsetText.data(), parts.offsetText.size());
  long long reference = std::strtoll(offsetText.c_str(), nullptr, 10);
  bool inRange = reference >= INT32_MIN && reference <= INT32_MAX;
  if (offset.fits != inRange) std::abort();
  if (offset.fits && offset.value != reference) std::abort();
}

// The size lookup's comparison for ASCII names: case-insensitive, up to
// the field's first zero byte.
bool SameIgnoringCase(const std::string& wanted, const PackEntry& entry) {
  size_t stored = StoredNameLength(entry);
  if (wanted.size() != stored) return false;
  for (size_t i = 0; i < stored; ++i) {
    unsigned char a = static_cast<unsigned char>(wanted[i]), b = static_cast<unsigned char>(entry.name[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The lowered form differs from the name only in A-Z bytes that begin a
// character, each lowered; the byte-lowered form in every A-Z byte.
void CheckLoweredForms(const AnsiCodePage& page, const std::string& name, const WantedPackName& wanted) {
  if (std::strlen(wanted.lowered) != name.size() || std::strlen(wanted.loweredByByte) != name.size()) std::abort();
  for (size_t at = 0; at < name.size();) {
    size_t step = CharacterLength(page, name.data() + at, name.size() - at);
    for (size_t i = at; i < at + step; ++i) {
      char c = name[i];
      bool capital = c >= 'A' && c <= 'Z';
      char lowered = capital ? static_cast<char>(c - 'A' + 'a') : c;
      if (wanted.loweredByByte[i] != lowered) std::abort();
      if (wanted.lowered[i] != (step == 1 ? lowered : c)) std::abort();
    }
    at += step;
  }
}

// Both lookups over the pack's bytes, the fuzzer's own block of exactly
// `size` bytes, on one code page.
void CheckPack(const AnsiCodePage& page, const std::string& wanted, const uint8_t* bytes, size_t size) {
  PackHeader header;
  if (!DecodePackHeader(bytes, size, header)) {
    if (size >= PackHeaderSize) std::abort();
    return;
  }
  HasPackMagic(header);
  const unsigned char* directory = bytes + PackHeaderSize;
  size_t directoryBytes = size - PackHeaderSize;

  WantedPackName name;
  bool prepared = PrepareWantedName(page, wanted.c_str(), name);
  if (prepared != (!wanted.empty() && wanted.size() < PackTextCapacity)) std::abort();
  if (!prepared) return;
  CheckLoweredForms(page, wanted, name);

  // The positioning lookup as SeekPackEntry makes it: entry by entry, each
  // read whole, stopping at the first exact match.
  PositionedChoice offered;
  for (uint32_t index = 0; index < header.entryCount; ++index) {
    size_t at = size_t{index} * PackEntrySize;
    PackEntry entry;
    if (at > directoryBytes || !DecodePackEntry(directory + at, directoryBytes - at, entry)) break;
    if (OfferEntry(name, entry, offered)) break;
  }
  // The same choice, plainly: the first exact entry, else the first
  // byte-lowered one.
  PackEntry exact{}, byByte{};
  bool haveExact = FindFirstEntry(directory, directoryBytes, header.entryCount,
                                  [&](const PackEntry& e) { return StoredNameEquals(e, name.lowered); }, exact);
  bool haveByByte = FindFirstEntry(directory, directoryBytes, header.entryCount,
                                   [&](const PackEntry& e) { return StoredNameEquals(e, name.loweredByByte); }, byByte);
  PackEntry positioned{};
  bool isPositioned = ChoosePositionedEntry(name, directory, directoryBytes, header.entryCount, positioned);
  if (isPositioned != (haveExact || haveByByte) || HasChoice(offered) != isPositioned) std::abort();
  const PackEntry& reference = haveExact ? exact : byByte;
  if (isPositioned && (std::memcmp(&positioned, &reference, sizeof positioned) != 0 ||
                       std::memcmp(&offered.entry, &reference, sizeof positioned) != 0))
    std::abort();

  // The size lookup takes the positioned entry when there is one, else the
  // first that its comparison finds.
  PackEntry sized{}, firstSame{};
  auto same = [&](const PackEntry& e) { return SameIgnoringCase(wanted, e); };
  bool isSized = ChooseSizedEntry(name, directory, directoryBytes, header.entryCount, same, sized);
  bool haveSame = FindFirstEntry(directory, directoryBytes, header.entryCount, same, firstSame);
  if (isSized != (isPositioned || haveSame)) std::abort();
  if (isSized && std::memcmp(&sized, isPositioned ? &positioned : &firstSame, sizeof sized) != 0) std::abort();

  // The member's bytes, when they lie within the pack: touch them.
  if (isPositioned) {
    uint64_t start = uint64_t{header.dataOffset} + positioned.offset;
    if (start + positioned.size <= size) {
      volatile unsigned char sum = 0;
      for (uint64_t i = 0; i < positioned.size; ++i) sum = static_cast<unsigned char>(sum + bytes[start + i]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const AnsiCodePage shiftJis = ShiftJisCodePage(), latin = SingleByteCodePage(1252);
  std::string locator = TakeLine(data, size);
  std::string wanted = TakeLine(data, size).c_str();  // a name is a NUL-terminated text
  CheckLocator(locator);
  CheckPack(shiftJis, wanted, data, size);
  CheckPack(latin, wanted, data, size);
  return 0;
}
