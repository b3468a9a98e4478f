// Fuzzes the data pack's byte-level code: the locator split and its offset
// text, the header and entry decoders, and both lookups' directory scans
// over exactly the bytes given.
//
// Input: a locator text up to the first '\n', a wanted name up to the
// next '\n', and the pack's bytes after it (see pack_seeds.cpp).
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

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
  auto pathOnly = CopyLocator(parts.path.c_str());
  LocatorParts other = ReadLocator(pathOnly.get());
  if (other.path != parts.path || !other.offsetText.empty()) std::abort();

  // The same value as the C library's reading, whenever it fits.
  PackOffset offset = ParseOffsetText(parts.offsetText.data(), parts.offsetText.size());
  long long reference = std::strtoll(parts.offsetText.c_str(), nullptr, 10);
  bool inRange = reference >= INT32_MIN && reference <= INT32_MAX;
  if (offset.fits != inRange) std::abort();
  if (offset.fits && offset.value != reference) std::abort();
}

// The size lookup's comparison for ASCII names: case-insensitive, up to
// the field's first zero byte.
bool SameIgnoringCase(const std::string& wanted, const PackEntry& entry) {
  size_t stored = strnlen(entry.name, PackNameFieldSize);
  if (wanted.size() != stored) return false;
  for (size_t i = 0; i < stored; ++i) {
    unsigned char a = static_cast<unsigned char>(wanted[i]), b = static_cast<unsigned char>(entry.name[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The pack bytes are the fuzzer's own block of exactly `size` bytes.
void CheckPack(const std::string& wanted, const uint8_t* bytes, size_t size) {
  PackHeader header;
  if (!DecodePackHeader(bytes, size, header)) {
    if (size >= PackHeaderSize) std::abort();
    return;
  }
  HasPackMagic(header);
  const unsigned char* directory = bytes + PackHeaderSize;
  size_t directoryBytes = size - PackHeaderSize;

  // The positioning lookup: entry by entry until one cannot be read whole.
  char lowered[PackTextCapacity];
  bool haveName = LowerWantedName(wanted.c_str(), lowered);
  int64_t exactIndex = -1;
  PackEntry exact{};
  if (haveName) {
    for (uint32_t index = 0; index < header.entryCount; ++index) {
      size_t at = size_t{index} * PackEntrySize;
      PackEntry entry;
      if (!DecodePackEntry(directory + at, directoryBytes - at, entry)) break;
      if (StoredNameEquals(entry, lowered)) {
        exactIndex = index;
        exact = entry;
        break;
      }
    }
  }
  PackEntry found{};
  bool scanned = haveName && FindFirstEntry(directory, directoryBytes, header.entryCount,
                                            [&](const PackEntry& e) { return StoredNameEquals(e, lowered); }, found);
  if (scanned != (exactIndex >= 0)) std::abort();
  if (scanned && std::memcmp(&found, &exact, sizeof found) != 0) std::abort();

  // The size lookup finds every name that the positioning lookup finds.
  PackEntry sized{};
  bool sizedFound = wanted.size() < PackTextCapacity &&
                    FindFirstEntry(directory, directoryBytes, header.entryCount,
                                   [&](const PackEntry& e) { return SameIgnoringCase(wanted, e); }, sized);
  if (scanned && !sizedFound) std::abort();

  // The member's bytes, when they lie within the pack: touch them.
  if (scanned) {
    uint64_t start = uint64_t{header.dataOffset} + exact.offset;
    if (start + exact.size <= size) {
      volatile unsigned char sum = 0;
      for (uint64_t i = 0; i < exact.size; ++i) sum = static_cast<unsigned char>(sum + bytes[start + i]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string locator = TakeLine(data, size);
  std::string wanted = TakeLine(data, size).c_str();  // a name is a NUL-terminated text
  CheckLocator(locator);
  CheckPack(wanted, data, size);
  return 0;
}
