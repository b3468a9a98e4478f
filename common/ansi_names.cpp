/*
 * Walks text from its first byte, because whether a byte begins a character depends on the bytes
 * before it. CharacterLength alone decides between one byte and two, and the searches, the cut and
 * the case change all advance by its answer, so the second byte of a pair is never tested. The
 * text passed in must therefore begin on a character's first byte.
 */
#include "common/ansi_names.h"

AnsiCodePage SingleByteCodePage(unsigned codePage) {
  AnsiCodePage page{};
  page.codePage = codePage;
  return page;
}

AnsiCodePage ShiftJisCodePage() {
  AnsiCodePage page{};
  page.codePage = 932;
  for (int byte = 0x81; byte <= 0x9F; ++byte) page.leadByte[byte] = true;
  for (int byte = 0xE0; byte <= 0xFC; ++byte) page.leadByte[byte] = true;
  return page;
}

size_t CharacterLength(const AnsiCodePage& page, const char* text, size_t length) {
  if (length == 0) return 0;
  // A NUL is not taken as a second byte, so a terminator after a lone lead byte still stops
  // LowerAsciiLetters and HasAsciiCapital.
  if (length >= 2 && page.leadByte[static_cast<unsigned char>(text[0])] && text[1] != '\0') return 2;
  return 1;
}

size_t LastCharacterStart(const AnsiCodePage& page, const char* text, size_t length) {
  // Characters are only known from the start: a byte that could be a second
  // byte may as well be a first one.
  size_t last = length;
  for (size_t at = 0; at < length; at += CharacterLength(page, text + at, length - at)) last = at;
  return last;
}

bool EndsInSeparator(const AnsiCodePage& page, const char* text, size_t length) {
  size_t last = LastCharacterStart(page, text, length);
  // In code page 932 the bytes 0x83 0x5C are one character of length 2, so its final 0x5C is no
  // separator. Empty text gives last == length and so false.
  return last < length && length - last == 1 && IsPathSeparator(text[last]);
}

size_t FileNameStart(const AnsiCodePage& page, const char* text, size_t length) {
  size_t start = 0;
  for (size_t at = 0; at < length;) {
    size_t step = CharacterLength(page, text + at, length - at);
    // A separator at the very end makes the result equal to length, an empty file name.
    if (step == 1 && IsPathSeparator(text[at])) start = at + 1;
    at += step;
  }
  return start;
}

size_t FindPathCharacter(const AnsiCodePage& page, const char* text, size_t length) {
  for (size_t at = 0; at < length;) {
    size_t step = CharacterLength(page, text + at, length - at);
    if (step == 1 && (IsPathSeparator(text[at]) || text[at] == ':')) return at;
    at += step;
  }
  return length;
}

size_t CutOnCharacter(const AnsiCodePage& page, const char* text, size_t length, size_t maxBytes) {
  if (length <= maxBytes) return length;
  size_t kept = 0;
  while (kept < length) {
    size_t step = CharacterLength(page, text + kept, length - kept);
    // With two double-byte characters and maxBytes 3, the second would reach 4, so 2 bytes are
    // kept.
    if (kept + step > maxBytes) break;
    kept += step;
  }
  return kept;
}

void LowerAsciiLetters(const AnsiCodePage& page, char* text, size_t length) {
  for (size_t at = 0; at < length && text[at] != '\0';) {
    size_t step = CharacterLength(page, text + at, length - at);
    if (step == 1 && text[at] >= 'A' && text[at] <= 'Z') text[at] = static_cast<char>(text[at] - 'A' + 'a');
    at += step;
  }
}

bool HasAsciiCapital(const AnsiCodePage& page, const char* text, size_t length) {
  for (size_t at = 0; at < length && text[at] != '\0';) {
    size_t step = CharacterLength(page, text + at, length - at);
    if (step == 1 && text[at] >= 'A' && text[at] <= 'Z') return true;
    at += step;
  }
  return false;
}
