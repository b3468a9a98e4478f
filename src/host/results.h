// Result numbers that every export answers with, and the one course that
// every export's body runs in: a positive result is said, with its cause,
// in one line on the debug output (failure_reason.h).
#pragma once
#include <cstdint>

#include "host/failure_reason.h"
#include "tavrospi.h"

enum : int32_t {
  ResultOk = TAVROSPI_OK,
  ResultNoMemory = TAVROSPI_NO_MEMORY,  // the memory block for a file cannot be had or locked
  ResultFailed = TAVROSPI_FAILED,       // a plug-in, folder or file cannot be used, or a plug-in call fails
  ResultNoFile = TAVROSPI_NO_FILE,      // the named file is neither in the data pack nor on disk
};

// Runs an export's body. The causes noted during an earlier call are
// forgotten first; when the body answers 7, 12 or 13 the export, its
// argument and the first noted cause go out as one line. The library is
// built without C++ exceptions (a library with the exception runtime keeps
// a TLS slot for every load), so nothing else can leave the body.
template <class Body>
int32_t RunExport(const char* exportName, const char* argument, Body&& body) noexcept {
  ForgetFailure();
  int32_t result = body();
  if (result > 0) SayFailure(exportName, argument, result);
  return result;
}
