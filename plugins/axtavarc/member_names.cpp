#include "axtavarc/member_names.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace arc {

namespace {

// UTF-8 takes no conversion flags; the other code pages refuse best fits.
DWORD NoBestFit() { return GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS; }

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// `count` wide characters at `text` into `field`, NUL-terminated, cut after
// the last whole character that fits; '/' becomes '\' where `folder`.
void ConvertPart(const wchar_t* text, size_t count, bool folder, char (&field)[NameFieldSize]) {
  std::memset(field, 0, sizeof field);
  DWORD flags = NoBestFit();
  int whole = count == 0 ? 0
                         : WideCharToMultiByte(CP_ACP, flags, text, static_cast<int>(count), field,
                                               static_cast<int>(sizeof field - 1), nullptr, nullptr);
  if (whole <= 0 && count > 0) {
    // Too long for the field: character by character, as far as it fits.
    std::memset(field, 0, sizeof field);
    size_t used = 0;
    for (size_t at = 0; at < count;) {
      size_t step = IsHighSurrogate(text[at]) && at + 1 < count ? 2 : 1;
      char bytes[16];
      int length =
          WideCharToMultiByte(CP_ACP, flags, text + at, static_cast<int>(step), bytes, sizeof bytes, nullptr, nullptr);
      if (length <= 0 || used + static_cast<size_t>(length) > sizeof field - 1) break;
      std::memcpy(field + used, bytes, static_cast<size_t>(length));
      used += static_cast<size_t>(length);
      at += step;
    }
  }
  if (folder) {
    // '/' is never the second byte of a double-byte character.
    for (char& c : field) {
      if (c == '/') c = '\\';
    }
  }
}

}  // namespace

void MakeRecordName(const wchar_t* name, char (&path)[NameFieldSize], char (&fileName)[NameFieldSize]) {
  if (name == nullptr) name = L"";
  size_t length = std::wcslen(name);
  const wchar_t* slash = std::wcsrchr(name, L'/');
  size_t folderLength = slash == nullptr ? 0 : static_cast<size_t>(slash - name) + 1;
  ConvertPart(name, folderLength, true, path);
  ConvertPart(name + folderLength, length - folderLength, false, fileName);
}

const char* AnsiCharset() {
  static char charset[16];
  UINT codePage = GetACP();
  if (codePage == CP_UTF8) return "UTF-8";
  std::snprintf(charset, sizeof charset, "CP%u", codePage);
  return charset;
}

// The code page's default character, asked once: the ANSI code page does
// not change while a process runs. A plain variable, not a local static
// with a guard: the guard would bring in the C++ runtime's thread-local
// state, which keeps a TLS slot of every load.
namespace {
int defaultChar = -1;
}  // namespace

bool LooksMisread(const wchar_t* name) {
  if (name == nullptr) return true;
  if (defaultChar < 0) {
    CPINFOEXW info;
    defaultChar = GetCPInfoExW(CP_ACP, 0, &info) ? info.UnicodeDefaultChar : 0;
  }
  return defaultChar != 0 && std::wcschr(name, static_cast<wchar_t>(defaultChar)) != nullptr;
}

bool ReadsAsUtf8(const wchar_t* name) { return name != nullptr && std::wcschr(name, L'\xFFFD') == nullptr; }

}  // namespace arc
