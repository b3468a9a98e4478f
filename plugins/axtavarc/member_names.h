// Member names as the plug-in lists them.
//
// Which characters a name is: a name that the format keeps in Unicode, or
// that a flag marks as UTF-8 (ZIP's flag or Unicode Path field, pax, RAR
// 4's, CAB's), is taken as it stands. Bytes without a flag are UTF-8 when
// they are valid UTF-8 and hold a sequence of three or four bytes (on a
// single-byte ANSI code page: any multi-byte sequence); otherwise they are
// in the OEM code page (ZIP, LZH) or the ANSI code page (TAR, RAR 4, CAB,
// ISO 9660's Rock Ridge). Code page 932 names that are valid UTF-8 by
// accident are half-width katakana pairs, two-byte sequences only.
//
// How it is written into a record: split into folder and file at its last
// '/' (in UTF-16, so no byte of a double-byte character can split it), each
// part in the ANSI code page with no best-fit mapping (a character that the
// code page lacks becomes '?', never a look-alike or a separator). A part
// longer than its 200-byte field with the NUL is cut on a character
// boundary and marked so that two cut names never come out equal: a folder
// part ends in "~" and eight hex digits of a hash of its whole text, a file
// part in "~" and the member's number in the archive, before its extension
// (of up to 16 bytes), which it keeps.
#pragma once
#include <cstddef>
#include <cstdint>

namespace arc {

constexpr size_t NameFieldSize = 200;

// What bytes that no flag describes are (see above). Unsure: not valid
// UTF-8, yet with no byte from 0x80 to 0x9F, which a name in Unicode read
// one byte per code unit never has: only the archive's flag tells.
enum class NameBytes { Ascii, Utf8, CodePage, Unsure };
NameBytes ClassifyNameBytes(const uint8_t* bytes, size_t length, bool singleByteCodePage);

// A growable wide name.
class WideName {
 public:
  WideName() = default;
  WideName(const WideName&) = delete;
  WideName& operator=(const WideName&) = delete;
  ~WideName();
  // `length` bytes in `codePage` (a Windows code page number); false when
  // the memory cannot be had.
  bool Decode(const char* bytes, size_t length, unsigned codePage);
  const wchar_t* get() const { return text_ != nullptr ? text_ : L""; }

 private:
  wchar_t* text_ = nullptr;
  size_t capacity_ = 0;
};

// Whether the ANSI code page has one byte per character.
bool SingleByteAnsi();

// `name` (with '/' separators) into the record's two fields, which the
// caller has zeroed; true when a part was cut.
bool MakeRecordName(const wchar_t* name, uint32_t index, char (&path)[NameFieldSize],
                    char (&fileName)[NameFieldSize]);

}  // namespace arc
