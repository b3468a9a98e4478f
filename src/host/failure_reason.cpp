/*
 * Holds one failure cause per export call in a static buffer and turns it into one output line.
 * RunExport empties the buffer through ForgetFailure, the steps of the body fill it through
 * NoteFailure, and SayFailure reads it when the result is positive. The buffer has no lock, so
 * this relies on exports running one at a time.
 */
#include "host/failure_reason.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/ansi_names.h"
#include "common/owners.h"
#include "common/result_words.h"

namespace {

constexpr size_t CauseCapacity = 301;
char noted[CauseCapacity];  // the call's first cause; empty: none yet

// Appends the line to the file that TAVROSPI_TRACE names, if any.
void AppendToTraceFile(const char* line, size_t length) {
  char path[MAX_PATH];
  DWORD pathLength = GetEnvironmentVariableA("TAVROSPI_TRACE", path, sizeof path);
  // 0 means unset or empty; for a value too long, the call returns the size it needs. Either way
  // nothing is traced.
  if (pathLength == 0 || pathLength >= sizeof path) return;
  // FILE_APPEND_DATA without general write access puts each write at the file's end, even while
  // another process appends.
  FileOwner file(CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  DWORD written = 0;
  WriteFile(file.get(), line, static_cast<DWORD>(length), &written, nullptr);
}

}  // namespace

void NoteFailure(const char* format, ...) {
  if (noted[0] != '\0') return;
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(noted, sizeof noted, format, arguments);
  va_end(arguments);
  // Emptying the buffer after a formatting error lets a later cause still be noted.
  if (length < 0) {
    noted[0] = '\0';
    return;
  }
  // vsnprintf cuts by byte: a cut through a two-byte character would leave
  // its first byte alone at the end.
  if (static_cast<size_t>(length) >= sizeof noted) {
    const AnsiCodePage& page = AnsiCodePageOfSystem();
    size_t kept = std::strlen(noted);
    size_t last = LastCharacterStart(page, noted, kept);
    if (last < kept && page.leadByte[static_cast<unsigned char>(noted[last])]) noted[last] = '\0';
  }
}

void NotePluginFailure(const char* pluginName, const char* procName, int result) {
  NoteFailure("%s %s gave %d (%s)", pluginName, procName, result, PluginResultWords(result));
}

void NoteFileInputFailure(const char* pluginName, const char* procName, int result, uint32_t length) {
  NoteFailure("%s %s gave %d (%s) on the file itself: its %lu bytes do not fit in memory", pluginName, procName,
              result, PluginResultWords(result), static_cast<unsigned long>(length));
}

void ForgetFailure() { noted[0] = '\0'; }

void SayFailure(const char* exportName, const char* argument, int32_t result) {
  // Room for 300 bytes of cause and 260 of argument, so a long argument cannot push the cause out.
  char line[CauseCapacity + 2 * MAX_PATH + 64];
  const char* cause = noted[0] != '\0' ? noted : ExportResultWords(result);
  int length;
  if (argument != nullptr)
    length = std::snprintf(line, sizeof line, "Tavrospi: %s(\"%.*s\"): %s\n", exportName, MAX_PATH, argument, cause);
  else
    length = std::snprintf(line, sizeof line, "Tavrospi: %s: %s\n", exportName, cause);
  if (length < 0) return;
  // snprintf returns the uncut length, which may exceed what line holds.
  size_t written = static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length) : sizeof line - 1;
  OutputDebugStringA(line);
  AppendToTraceFile(line, written);
}
