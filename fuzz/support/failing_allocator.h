// Makes the Nth allocation of a run fail, for N = 1, 2, ... until a run
// meets no failure. Counts malloc, calloc and realloc (the plug-ins' own
// code, the stand-in's LocalAlloc and LocalReAlloc, and every library's:
// libpng, libjpeg's memory manager, giflib, libwebp, stb_image, libarchive,
// zlib, iconv) and operator new, in this process, while a run is going.
#pragma once
#include <functional>

namespace fuzz {

// Runs `attempt` once with no failure, then with each allocation failing in
// turn. `attempt` answers false when a run answered wrongly. A run also
// fails when it leaves a block unfreed (the leak checker runs after each).
// Prints `label` and the count of allocations; false when any run failed.
bool FailEachAllocation(const char* label, const std::function<bool()>& attempt);

// While one lives, the test's own allocations (its copies of what a call
// gave) are neither counted nor failed.
class Uncounted {
 public:
  Uncounted();
  ~Uncounted();

 private:
  bool was_;
};

}  // namespace fuzz
