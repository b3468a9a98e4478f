// Names in the system's ANSI code page, stepped by character, not by byte.
// On a double-byte code page (932 on Japanese Windows) the second byte of a
// character may be 0x5C ('\'), 0x7C ('|') or an ASCII capital letter, so
// every search for a separator, a letter or a place to cut goes through
// these helpers. The code page is a table of lead bytes, so that this code
// has no Win32 call and also builds natively; AnsiCodePageOfSystem()
// (ansi_names_win32.cpp) reads the system's.
#pragma once
#include <cstddef>

struct AnsiCodePage {
  unsigned codePage;        // its number, e.g. 932 or 1252
  bool leadByte[256];       // the bytes that begin a two-byte character
};

// The system's ANSI code page (GetACP), its lead bytes from GetCPInfo; read
// once and kept.
const AnsiCodePage& AnsiCodePageOfSystem();
// A code page of single-byte characters only (1252 and the like).
AnsiCodePage SingleByteCodePage(unsigned codePage);
// Code page 932's lead bytes (0x81-0x9F, 0xE0-0xFC), for native builds.
AnsiCodePage ShiftJisCodePage();

// The bytes of the character at text[0] within `length` bytes: 2 for a lead
// byte followed by another byte, else 1 (a lead byte at the end, or before a
// NUL, stands alone). 0 for length 0.
size_t CharacterLength(const AnsiCodePage& page, const char* text, size_t length);

// '\' or '/', which Windows both take as separators. Only ever asked of a
// byte that begins a character.
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// The offset of the last character of text[0, length), or `length` when it is
// empty.
size_t LastCharacterStart(const AnsiCodePage& page, const char* text, size_t length);
// The last character of text[0, length) is a separator.
bool EndsInSeparator(const AnsiCodePage& page, const char* text, size_t length);
// The offset just past the last separator character in text[0, length), 0
// when there is none: where the file name part begins.
size_t FileNameStart(const AnsiCodePage& page, const char* text, size_t length);
// The first separator character or ':' in text[0, length) (a name that holds
// one names a path, not a file of a folder); `length` when there is none.
size_t FindPathCharacter(const AnsiCodePage& page, const char* text, size_t length);

// How many of text's first `length` bytes to keep so that at most maxBytes
// remain and no two-byte character is cut in half.
size_t CutOnCharacter(const AnsiCodePage& page, const char* text, size_t length, size_t maxBytes);

// Lowers the ASCII capital letters that are characters of their own, never
// the second byte of a two-byte character; stops at a NUL or after length
// bytes.
void LowerAsciiLetters(const AnsiCodePage& page, char* text, size_t length);
// The text holds an ASCII capital letter that is a character of its own.
bool HasAsciiCapital(const AnsiCodePage& page, const char* text, size_t length);
