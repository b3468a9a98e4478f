// Result numbers that every export answers with. A negative value -v is a
// success that carries the status v back to the script.
#pragma once
#include <cstdint>

enum : int32_t {
  ResultOk = 0,
  ResultNoMemory = 7,  // the memory block for a file cannot be locked
  ResultFailed = 12,   // a plug-in, folder or file cannot be used, or a plug-in call fails
  ResultNoFile = 13,   // the named file is neither in the data pack nor on disk
};

// Runs an export's body so that no C++ exception ever reaches the host:
// one that escapes becomes ResultFailed, after every owner on the way has
// released what it held.
template <class Body>
int32_t GuardExport(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return ResultFailed;
  }
}
