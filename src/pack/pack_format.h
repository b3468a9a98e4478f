// The data pack's byte-level format: the 16-byte header, the 32-byte
// directory entries, the pack locator "path,offset" and its in-place split.
// Plain functions over bytes with no platform call, so that they also build
// natively for the sanitizers and the fuzzer. All words are 32-bit
// little-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/ansi_names.h"

constexpr size_t PackHeaderSize = 16;
constexpr size_t PackEntrySize = 32;
constexpr size_t PackNameFieldSize = 24;  // at most 23 bytes of name, then zero bytes
constexpr size_t PackTextCapacity = 64;   // the pack path and a wanted name: 63 characters and a NUL

uint32_t ReadPackWord(const unsigned char* bytes);

// Header bytes 0-3 magic, 4-7 dataOffset (start of the data area, from the
// pack's first byte), 8-11 entryCount; bytes 12-15 are never read.
struct PackHeader {
  unsigned char magic[4];
  uint32_t dataOffset;
  uint32_t entryCount;
};
// False when fewer than 16 bytes are given: a header read short is no header.
bool DecodePackHeader(const unsigned char* bytes, size_t length, PackHeader& header);
// The magic is "DPMX" exactly, in upper case.
bool HasPackMagic(const PackHeader& header);

// Entry bytes 0-23 name, 24-27 offset (from the start of the data area),
// 28-31 size.
struct PackEntry {
  char name[PackNameFieldSize];
  uint32_t offset;
  uint32_t size;
};
// False when fewer than 32 bytes are given: an entry read short matches nothing.
bool DecodePackEntry(const unsigned char* bytes, size_t length, PackEntry& entry);

// How many of entryCount entries lie whole within the directory bytes at
// hand. A count that the bytes cannot hold (past the end of the file, or
// beyond 32 bits of bytes) is cut to what is there.
uint32_t WholeEntries(uint32_t entryCount, uint64_t directoryBytes);

// The first of the entries in `directory` (at most entryCount, each lying
// whole within `length` bytes) for which matches(entry) holds. Nothing past
// `length` is read.
template <class Matches>
bool FindFirstEntry(const unsigned char* directory, size_t length, uint32_t entryCount, Matches&& matches,
                    PackEntry& found) {
  uint32_t whole = WholeEntries(entryCount, length);
  for (uint32_t index = 0; index < whole; ++index) {
    PackEntry entry;
    DecodePackEntry(directory + size_t{index} * PackEntrySize, PackEntrySize, entry);
    if (matches(entry)) {
      found = entry;
      return true;
    }
  }
  return false;
}

// The stored name's length: the field's bytes up to its first zero byte,
// at most 24. Both lookups compare only these bytes, so an entry
// "tail.fak\0junk" is one name, tail.fak, for both.
size_t StoredNameLength(const PackEntry& entry);
// The stored name equals `text` (NUL-terminated) byte for byte.
bool StoredNameEquals(const PackEntry& entry, const char* text);

// The wanted name with every byte A-Z lowered, bytes of 0x80 and above
// unchanged, NUL included: the form that tools lowering byte by byte
// stored. False for a name of more than 63 bytes: no stored name is that
// long, so it is not in the pack.
bool LowerWantedName(const char* name, char (&lowered)[PackTextCapacity]);

// A wanted name in the two forms that the positioning lookup compares.
// Stored names are lower case; on a double-byte code page the second byte
// of a character may be an ASCII capital (ア is 83 41), which is part of
// the character and is never lowered.
struct WantedPackName {
  char lowered[PackTextCapacity];        // ASCII capitals that are characters of their own, lowered
  char loweredByByte[PackTextCapacity];  // LowerWantedName's form
};
// False for an empty name and for one of more than 63 bytes: neither is in
// any pack.
bool PrepareWantedName(const AnsiCodePage& page, const char* name, WantedPackName& wanted);

// The positioning lookup's choice, made entry by entry in directory order:
// the first entry stored under the lowered name; only when there is none,
// the first stored under the byte-by-byte lowered form.
struct PositionedChoice {
  bool exact = false;   // an entry stored under the lowered name
  bool byByte = false;  // failing that, one stored under the byte-lowered form
  PackEntry entry{};
};
// Takes the next entry. True once the choice is final (an exact match), so
// that a reader can stop there.
bool OfferEntry(const WantedPackName& wanted, const PackEntry& entry, PositionedChoice& choice);
inline bool HasChoice(const PositionedChoice& choice) { return choice.exact || choice.byByte; }

// The positioning lookup's choice over a directory in memory.
bool ChoosePositionedEntry(const WantedPackName& wanted, const unsigned char* directory, size_t length,
                           uint32_t entryCount, PackEntry& found);

// The size lookup's entry: the one that the positioning lookup reads, when
// it reads one, so that size and bytes come from one entry; otherwise the
// first for which sameName(entry) holds (the case-insensitive comparison,
// which also finds stored names holding capitals, read from disk).
// offerDirectory(offer) offers the directory's entries from the first, in
// order, until offer(entry) answers true. It runs a second time only when
// the positioning choice finds none, so that the comparison is not made on
// every entry before a member that the first reading finds.
template <class OfferDirectory, class SameName>
bool ChooseSizedEntry(const WantedPackName& wanted, OfferDirectory&& offerDirectory, SameName&& sameName,
                      PackEntry& found) {
  PositionedChoice positioned;
  offerDirectory([&](const PackEntry& entry) { return OfferEntry(wanted, entry, positioned); });
  if (HasChoice(positioned)) {
    found = positioned.entry;
    return true;
  }
  bool same = false;
  offerDirectory([&](const PackEntry& entry) {
    same = sameName(entry);
    if (same) found = entry;
    return same;
  });
  return same;
}
// The same over a directory in memory.
template <class SameName>
bool ChooseSizedEntry(const WantedPackName& wanted, const unsigned char* directory, size_t length,
                      uint32_t entryCount, SameName&& sameName, PackEntry& found) {
  auto offerInMemory = [&](auto&& offer) {
    PackEntry offered;
    FindFirstEntry(directory, length, entryCount, offer, offered);
  };
  return ChooseSizedEntry(wanted, offerInMemory, sameName, found);
}

// The offset text as a signed 32-bit decimal: leading white space (space,
// \t \n \v \f \r), one optional sign, then digits up to the first other
// byte or the end of the text; no digits give 0. fits is false when the
// value lies outside the signed 32-bit range.
struct PackOffset {
  bool fits;
  int32_t value;
};
PackOffset ParseOffsetText(const char* text, size_t length);

// The two parts of a locator: the path (up to the first comma) and the
// offset text after it; without a comma the offset text is empty (offset 0).
// Views into the locator text, which must outlive them.
struct LocatorParts {
  std::string_view path;
  std::string_view offsetText;
};
inline bool operator==(const LocatorParts& a, const LocatorParts& b) {
  return a.path == b.path && a.offsetText == b.offsetText;
}
inline bool operator!=(const LocatorParts& a, const LocatorParts& b) { return !(a == b); }

// A locator as the library holds it: a heap copy of the text followed by
// one more NUL, so that the text after the first NUL (the offset text of a
// split locator, an empty text for one without a comma) always lies within
// the copy. Null when the memory cannot be had.
std::unique_ptr<char[]> CopyLocator(const char* text);

// The parts of a locator copy in either form, unsplit "path,offset" or split
// "path\0offset"; without a comma the offset text is empty (offset 0).
LocatorParts ReadLocator(const char* locator);
// Splits the copy in place (its first comma becomes a NUL; a split text
// stays as it is) and returns its parts.
LocatorParts SplitLocator(char* locator);
