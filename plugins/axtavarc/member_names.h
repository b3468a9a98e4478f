// Member names as the plug-in lists them: libarchive's wide name split into
// folder and file at its last '/' (in UTF-16, so no byte of a double-byte
// character can split it), each part in the system's ANSI code page with
// no best-fit mapping (a character that the code page lacks becomes '?',
// never a look-alike or a separator), cut on a character boundary to fit
// its 200-byte field with the NUL. The folder part keeps its final
// separator, written as '\'.
#pragma once
#include <cstddef>

namespace arc {

constexpr size_t NameFieldSize = 200;

void MakeRecordName(const wchar_t* name, char (&path)[NameFieldSize], char (&fileName)[NameFieldSize]);

// The character set that libarchive is told to read unflagged names in:
// the ANSI code page ("CP932"), or "UTF-8" where that is the ANSI code page.
const char* AnsiCharset();

// Whether a name read in the ANSI code page holds bytes that the code page
// has no character for (libarchive turns them into the code page's default
// character): such a name may be UTF-8 without its flag.
bool LooksMisread(const wchar_t* name);

// Whether a name read as UTF-8 came out whole (no replacement character).
bool ReadsAsUtf8(const wchar_t* name);

}  // namespace arc
