/*
 * Turns raw pack bytes, wanted names and locator text into plain values, and picks the directory
 * entry that answers a name. PrepareWantedName makes both forms of a name once; OfferEntry then
 * compares them with each decoded entry in directory order, keeping its progress in the caller's
 * PositionedChoice. A locator has to pass through CopyLocator first, because ReadLocator and
 * SplitLocator rely on the second NUL that the copy adds.
 */
#include "pack/pack_format.h"

#include <cstring>
#include <new>

uint32_t ReadPackWord(const unsigned char* bytes) {
  // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more would not
  // fit a signed int. Bytes 10 01 00 00 give 0x110.
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

bool DecodePackHeader(const unsigned char* bytes, size_t length, PackHeader& header) {
  if (bytes == nullptr || length < PackHeaderSize) return false;
  std::memcpy(header.magic, bytes, sizeof header.magic);
  header.dataOffset = ReadPackWord(bytes + 4);
  header.entryCount = ReadPackWord(bytes + 8);
  return true;
}

bool HasPackMagic(const PackHeader& header) { return std::memcmp(header.magic, "DPMX", 4) == 0; }

bool DecodePackEntry(const unsigned char* bytes, size_t length, PackEntry& entry) {
  if (bytes == nullptr || length < PackEntrySize) return false;
  std::memcpy(entry.name, bytes, PackNameFieldSize);
  entry.offset = ReadPackWord(bytes + 24);
  entry.size = ReadPackWord(bytes + 28);
  return true;
}

uint32_t WholeEntries(uint32_t entryCount, uint64_t directoryBytes) {
  // The division drops a partial entry: 100 bytes hold 3 whole ones, so a count of 5 becomes 3.
  uint64_t present = directoryBytes / PackEntrySize;
  return present < entryCount ? static_cast<uint32_t>(present) : entryCount;
}

size_t StoredNameLength(const PackEntry& entry) {
  const void* zero = std::memchr(entry.name, '\0', PackNameFieldSize);
  // A name that fills the field has no zero byte; its length is then 24.
  return zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - entry.name) : PackNameFieldSize;
}

bool StoredNameEquals(const PackEntry& entry, const char* text) {
  size_t stored = StoredNameLength(entry);
  // The text must end exactly where the stored name does; it is compared
  // byte by byte up to its NUL, so nothing past it is read.
  for (size_t i = 0; i < stored; ++i) {
    // No stored byte in this range is zero, so a shorter text fails here at its own NUL.
    if (text[i] != entry.name[i]) return false;
  }
  return text[stored] == '\0';
}

bool LowerWantedName(const char* name, char (&lowered)[PackTextCapacity]) {
  if (name == nullptr) return false;
  for (size_t i = 0; i < PackTextCapacity; ++i) {
    char c = name[i];
    lowered[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (c == '\0') return true;
  }
  lowered[0] = '\0';
  return false;
}

bool PrepareWantedName(const AnsiCodePage& page, const char* name, WantedPackName& wanted) {
  if (name == nullptr || name[0] == '\0') return false;
  if (!LowerWantedName(name, wanted.loweredByByte)) return false;
  // LowerWantedName must succeed first: it proves that the name and its NUL fit in 64 bytes, which
  // this copy relies on.
  std::memcpy(wanted.lowered, name, std::strlen(name) + 1);
  LowerAsciiLetters(page, wanted.lowered, sizeof wanted.lowered);
  return true;
}

bool OfferEntry(const WantedPackName& wanted, const PackEntry& entry, PositionedChoice& choice) {
  if (choice.exact) return true;
  if (StoredNameEquals(entry, wanted.lowered)) {
    choice.exact = true;
    choice.entry = entry;
    return true;
  }
  // Only the first byte-lowered match is held, and the scan goes on, because a later exact match
  // still replaces it.
  if (!choice.byByte && StoredNameEquals(entry, wanted.loweredByByte)) {
    choice.byByte = true;
    choice.entry = entry;
  }
  return false;
}

bool ChoosePositionedEntry(const WantedPackName& wanted, const unsigned char* directory, size_t length,
                           uint32_t entryCount, PackEntry& found) {
  PositionedChoice choice;
  uint32_t whole = WholeEntries(entryCount, length);
  for (uint32_t index = 0; index < whole; ++index) {
    PackEntry entry;
    DecodePackEntry(directory + size_t{index} * PackEntrySize, PackEntrySize, entry);
    if (OfferEntry(wanted, entry, choice)) break;
  }
  if (!HasChoice(choice)) return false;
  found = choice.entry;
  return true;
}

PackOffset ParseOffsetText(const char* text, size_t length) {
  size_t at = 0;
  auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (at < length && isBlank(text[at])) ++at;
  bool negative = false;
  // Only one sign is taken: "+-5" stops at the minus and gives 0.
  if (at < length && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // Magnitude up to 2^31, the largest that a signed 32-bit value can carry
  // (as -2^31); beyond it the text no longer fits.
  constexpr int64_t Limit = int64_t{1} << 31;
  int64_t magnitude = 0;
  bool fits = true;
  for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
    // Once the value is too large it stops growing, so a long run of digits cannot overflow the
    // 64-bit magnitude.
    if (fits) magnitude = magnitude * 10 + (text[at] - '0');
    if (magnitude > Limit) fits = false;
  }
  // 2147483648 is refused without a minus sign, while -2147483648 passes.
  if (!fits || (!negative && magnitude == Limit)) return {false, 0};
  return {true, static_cast<int32_t>(negative ? -magnitude : magnitude)};
}

std::unique_ptr<char[]> CopyLocator(const char* text) {
  size_t length = std::strlen(text);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 2]);
  if (copy == nullptr) return copy;
  std::memcpy(copy.get(), text, length);
  copy[length] = '\0';
  copy[length + 1] = '\0';
  return copy;
}

LocatorParts ReadLocator(const char* locator) {
  LocatorParts parts;
  if (locator == nullptr) return parts;
  // The count stops at a comma or at the NUL that a split left, so "a.dat,16" gives length 5 in
  // both forms.
  size_t pathLength = std::strcspn(locator, ",");
  parts.path = std::string_view(locator, pathLength);
  // The copy holds one more NUL behind the text, so the offset text of a
  // locator without a comma is the empty text there.
  parts.offsetText = std::string_view(locator + pathLength + 1);
  return parts;
}

LocatorParts SplitLocator(char* locator) {
  LocatorParts parts = ReadLocator(locator);
  if (locator == nullptr) return parts;
  // On a locator already split, or one without a comma, this writes a NUL over a NUL.
  locator[parts.path.size()] = '\0';
  return parts;
}
