#include "support/failing_allocator.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <sanitizer/lsan_interface.h>

// The address sanitizer's own allocation functions: the names below
// replace its weak ones and hand every call on to it.
extern "C" {
void* __interceptor_malloc(size_t size);
void* __interceptor_calloc(size_t count, size_t size);
void* __interceptor_realloc(void* block, size_t size);
void __interceptor_free(void* block);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> counted{0};
std::atomic<long> failAt{0};  // 0: none fails

bool NextFails() {
  if (!counting.load(std::memory_order_relaxed)) return false;
  return ++counted == failAt.load(std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(size_t size) { return NextFails() ? nullptr : __interceptor_malloc(size); }
void* calloc(size_t count, size_t size) { return NextFails() ? nullptr : __interceptor_calloc(count, size); }
void* realloc(void* block, size_t size) { return NextFails() ? nullptr : __interceptor_realloc(block, size); }
}

// operator new on the counted malloc. Allocation failure throws in this
// native build as the standard says; the plug-ins allocate with nothrow.
void* operator new(size_t size) {
  void* block = malloc(size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size != 0 ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size != 0 ? size : 1); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }

namespace fuzz {

namespace {

// One run with allocation `failing` failing (0: none); the allocations it made.
bool Run(const std::function<bool()>& attempt, long failing, long& made, bool& leaked) {
  counted = 0;
  failAt = failing;
  counting = true;
  bool right = attempt();
  counting = false;
  made = counted;
  leaked = __lsan_do_recoverable_leak_check() != 0;
  return right && !leaked;
}

}  // namespace

bool FailEachAllocation(const char* label, const std::function<bool()>& attempt) {
  long total = 0;
  bool leaked = false;
  if (!Run(attempt, 0, total, leaked)) {
    std::printf("%s: wrong with no allocation failing%s\n", label, leaked ? " (a leak)" : "");
    return false;
  }
  bool allRight = true;
  long failing = 1;
  for (;; ++failing) {
    long made = 0;
    bool right = Run(attempt, failing, made, leaked);
    if (made < failing) break;  // nothing failed: the run completed
    if (!right) {
      std::printf("%s: wrong with allocation %ld of %ld failing%s\n", label, failing, total, leaked ? " (a leak)" : "");
      allRight = false;
    }
  }
  std::printf("%s: %ld allocations, each failed in turn%s\n", label, failing - 1, allRight ? "" : ": FAULTS");
  return allRight;
}

}  // namespace fuzz
