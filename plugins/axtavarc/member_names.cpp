#include "axtavarc/member_names.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace arc {

NameBytes ClassifyNameBytes(const uint8_t* bytes, size_t length, bool singleByteCodePage) {
  bool ascii = true, valid = true, longSequence = false, control = false;
  for (size_t at = 0; at < length;) {
    uint8_t lead = bytes[at];
    if (lead < 0x80) {
      ++at;
      continue;
    }
    ascii = false;
    if (lead <= 0x9F) control = true;
    size_t extra = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
    bool whole = extra > 0 && at + extra < length;
    for (size_t k = 1; whole && k <= extra; ++k) {
      uint8_t next = bytes[at + k];
      if ((next & 0xC0) != 0x80) whole = false;
      if (next >= 0x80 && next <= 0x9F) control = true;
    }
    if (whole && extra == 2) {
      // No overlong forms, no surrogates.
      uint8_t second = bytes[at + 1];
      if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0)) whole = false;
    }
    if (whole && extra == 3) {
      uint8_t second = bytes[at + 1];
      if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) whole = false;
    }
    if (!whole) {
      valid = false;
      ++at;
      continue;
    }
    if (extra >= 2) longSequence = true;
    at += extra + 1;
  }
  if (ascii) return NameBytes::Ascii;
  if (valid) return longSequence || singleByteCodePage ? NameBytes::Utf8 : NameBytes::CodePage;
  return control ? NameBytes::CodePage : NameBytes::Unsure;
}

WideName::~WideName() { std::free(text_); }

bool WideName::Decode(const char* bytes, size_t length, unsigned codePage) {
  if (length > 0x7FFFFFF) return false;
  size_t needed = length + 1;  // never more characters than bytes
  if (needed > capacity_) {
    size_t capacity = needed < 256 ? 256 : needed * 2;
    void* grown = std::realloc(text_, capacity * sizeof(wchar_t));
    if (grown == nullptr) return false;
    text_ = static_cast<wchar_t*>(grown);
    capacity_ = capacity;
  }
  int written = length == 0 ? 0
                            : MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(length), text_,
                                                  static_cast<int>(capacity_ - 1));
  if (written < 0) written = 0;
  text_[written] = L'\0';
  return true;
}

bool SingleByteAnsi() {
  CPINFO info;
  return GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1;
}

namespace {

// UTF-8 takes no conversion flags; the other code pages refuse best fits.
DWORD NoBestFit() { return GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS; }

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// `count` wide characters at `text` into `out`, as far as `room` bytes
// hold whole characters; the bytes written.
size_t ConvertFitting(const wchar_t* text, size_t count, char* out, size_t room) {
  bool ascii = true;
  for (size_t at = 0; at < count && ascii; ++at) ascii = text[at] < 0x80;
  if (ascii) {
    size_t length = count < room ? count : room;
    for (size_t at = 0; at < length; ++at) out[at] = static_cast<char>(text[at]);
    return length;
  }
  DWORD flags = NoBestFit();
  if (count > 0 && count <= 0x7FFFFFFF) {
    int whole = WideCharToMultiByte(CP_ACP, flags, text, static_cast<int>(count), out, static_cast<int>(room),
                                    nullptr, nullptr);
    if (whole > 0) return static_cast<size_t>(whole);
  }
  // Too long for the room: character by character, as far as it fits.
  size_t used = 0;
  for (size_t at = 0; at < count;) {
    size_t step = IsHighSurrogate(text[at]) && at + 1 < count ? 2 : 1;
    char bytes[16];
    int length =
        WideCharToMultiByte(CP_ACP, flags, text + at, static_cast<int>(step), bytes, sizeof bytes, nullptr, nullptr);
    if (length <= 0 || used + static_cast<size_t>(length) > room) break;
    std::memcpy(out + used, bytes, static_cast<size_t>(length));
    used += static_cast<size_t>(length);
    at += step;
  }
  return used;
}

// Whether `count` wide characters need more than `room` bytes.
bool Overflows(const wchar_t* text, size_t count, size_t room) {
  if (count > room * 2) return true;
  char scratch[2 * NameFieldSize];
  return ConvertFitting(text, count, scratch, sizeof scratch) > room;
}

uint32_t HashOf(const wchar_t* text, size_t count) {
  uint32_t hash = 2166136261u;  // FNV-1a over the UTF-16 units
  for (size_t at = 0; at < count; ++at) {
    hash = (hash ^ (text[at] & 0xFF)) * 16777619u;
    hash = (hash ^ (static_cast<uint32_t>(text[at]) >> 8)) * 16777619u;
  }
  return hash;
}

// One part into its field: whole where it fits, else cut and marked by
// what `mark` writes ("~1A2B3C4D"; asked only for a cut, as most names
// fit), `tail` (the extension, or the folder's separator) kept after it.
template <class Mark>
bool WritePart(const wchar_t* text, size_t count, size_t tailCount, Mark&& mark, char (&field)[NameFieldSize]) {
  const size_t room = sizeof field - 1;
  if (count <= room) {
    size_t at = 0;
    while (at < count && text[at] < 0x80) ++at;
    if (at == count) {
      // ASCII, as most names are: one byte per character.
      for (at = 0; at < count; ++at) field[at] = static_cast<char>(text[at]);
      return false;
    }
  }
  if (!Overflows(text, count, room)) {
    ConvertFitting(text, count, field, room);
    return false;
  }
  // A conversion that ran out of room may have left bytes behind.
  std::memset(field, 0, sizeof field);
  char marking[16];
  mark(marking);
  char tail[64];
  size_t tailLength = ConvertFitting(text + count - tailCount, tailCount, tail, sizeof tail);
  size_t markLength = std::strlen(marking);
  size_t used = ConvertFitting(text, count - tailCount, field, room - markLength - tailLength);
  std::memcpy(field + used, marking, markLength);
  std::memcpy(field + used + markLength, tail, tailLength);
  return true;
}

}  // namespace

bool MakeRecordName(const wchar_t* name, uint32_t index, char (&path)[NameFieldSize],
                    char (&fileName)[NameFieldSize]) {
  if (name == nullptr) name = L"";
  size_t length = std::wcslen(name);
  const wchar_t* slash = std::wcsrchr(name, L'/');
  size_t folderLength = slash == nullptr ? 0 : static_cast<size_t>(slash - name) + 1;
  bool cut = WritePart(name, folderLength, folderLength > 0 ? 1 : 0, [&](char (&mark)[16]) {
    std::snprintf(mark, sizeof mark, "~%08X", static_cast<unsigned>(HashOf(name, folderLength)));
  }, path);
  // '/' is never the second byte of a double-byte character.
  for (size_t at = 0; at < sizeof path && path[at] != '\0'; ++at) {
    if (path[at] == '/') path[at] = '\\';
  }
  const wchar_t* file = name + folderLength;
  size_t fileLength = length - folderLength;
  const wchar_t* dot = std::wcsrchr(file, L'.');
  size_t extension = dot != nullptr && dot != file && file + fileLength - dot <= 16 ? file + fileLength - dot : 0;
  return WritePart(file, fileLength, extension, [&](char (&mark)[16]) {
    std::snprintf(mark, sizeof mark, "~%u", static_cast<unsigned>(index));
  }, fileName) || cut;
}

}  // namespace arc
