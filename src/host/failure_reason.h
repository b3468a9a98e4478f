// Why an export failed. Internal steps note the cause where it happens
// (NoteFailure: the first cause of a call is kept, the steps above it add
// nothing); the export boundary says it once, as
//   Tavrospi: ImageLoad("a.psd"): iftavimg.spi GetPicture gave 2 (unknown format)
// on the Windows debug output (OutputDebugStringA) and, when the
// environment variable TAVROSPI_TRACE names a file, appended to that file.
// Nothing is formatted or written on the way to a success.
#pragma once
#include <cstdint>

#include "common/result_words.h"

// Notes a cause, printf-style, cut to 300 bytes; ignored when the call has one.
void NoteFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Notes "NAME PROC gave N (meaning)" for a plug-in's failing call.
void NotePluginFailure(const char* pluginName, const char* procName, int result);
// The same for a call that was given the file by name, because memory for
// its `length` bytes could not be had.
void NoteFileInputFailure(const char* pluginName, const char* procName, int result, uint32_t length);

void ForgetFailure();
// Says the line for the export's result; argument null: none shown.
void SayFailure(const char* exportName, const char* argument, int32_t result);
