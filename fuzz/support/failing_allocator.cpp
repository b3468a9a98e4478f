#include "support/failing_allocator.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

// The address sanitizer's own allocation functions: the names below
// replace its weak ones and hand every call on to it.
extern "C" {
void* __interceptor_malloc(size_t size);
void* __interceptor_calloc(size_t count, size_t size);
void* __interceptor_realloc(void* block, size_t size);
void __interceptor_free(void* block);
}

namespace shipped {
__attribute__((weak)) void NoteFailedAllocation();
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> counted{0};
std::atomic<long> failAt{0};  // 0: none fails
bool showFailing = false;     // TAVROSPI_ALLOC_ONLY: where it fails

bool NextFails() {
  if (!counting.load(std::memory_order_relaxed)) return false;
  if (++counted != failAt.load(std::memory_order_relaxed)) return false;
  // The plug-ins' note of a failed allocation, which the product takes
  // from its wrapped malloc, calloc and realloc; absent from the tests of
  // code that is no plug-in's.
  if (shipped::NoteFailedAllocation != nullptr) shipped::NoteFailedAllocation();
  if (showFailing) __sanitizer_print_stack_trace();
  return true;
}

}  // namespace

extern "C" {
void* malloc(size_t size) { return NextFails() ? nullptr : __interceptor_malloc(size); }
void* calloc(size_t count, size_t size) { return NextFails() ? nullptr : __interceptor_calloc(count, size); }
void* realloc(void* block, size_t size) { return NextFails() ? nullptr : __interceptor_realloc(block, size); }
}

// operator new on the counted malloc, giving null when it fails, as the
// shipped plug-ins' own operators do (plugins/shared/no_exception_runtime.cpp);
// the tests build the plug-ins with -fcheck-new as they ship. Only the
// plug-ins and their libraries allocate while a run counts.
__attribute__((no_sanitize("returns-nonnull-attribute"))) void* operator new(size_t size) {
  return malloc(size != 0 ? size : 1);
}
__attribute__((no_sanitize("returns-nonnull-attribute"))) void* operator new[](size_t size) {
  return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size != 0 ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size != 0 ? size : 1); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }

namespace fuzz {

Uncounted::Uncounted() : was_(counting.exchange(false)) {}
Uncounted::~Uncounted() { counting = was_; }

namespace {

// One run with allocation `failing` failing (0: none), in a child process
// of its own, so that a crash ends that run alone: the allocations it made,
// and what became of it.
enum class Ending { Right, Wrong, Leaked, Crashed };

Ending Run(const std::function<bool()>& attempt, long failing, long& made) {
  static long* shared = static_cast<long*>(
      mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  *shared = 0;
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    counted = 0;
    failAt = failing;
    counting = true;
    bool right = attempt();
    counting = false;
    *shared = counted;
    bool leaked = __lsan_do_recoverable_leak_check() != 0;
    std::fflush(nullptr);
    _exit(leaked ? 4 : right ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  made = *shared;
  if (!WIFEXITED(status)) return Ending::Crashed;
  switch (WEXITSTATUS(status)) {
    case 0: return Ending::Right;
    case 3: return Ending::Wrong;
    case 4: return Ending::Leaked;
  }
  return Ending::Crashed;  // a sanitizer's report, say
}

const char* Describe(Ending ending) {
  switch (ending) {
    case Ending::Right: return "right";
    case Ending::Wrong: return "a wrong answer";
    case Ending::Leaked: return "a leak";
    case Ending::Crashed: break;
  }
  return "a crash";
}

}  // namespace

bool FailEachAllocation(const char* label, const std::function<bool()>& attempt) {
  long total = 0;
  Ending first = Run(attempt, 0, total);
  if (first != Ending::Right) {
    std::printf("%s: %s with no allocation failing\n", label, Describe(first));
    return false;
  }
  long faults = 0, failing = 1;
  const bool trace = std::getenv("TAVROSPI_ALLOC_TRACE") != nullptr;
  // TAVROSPI_ALLOC_ONLY=N: allocation N alone fails, the run not forked
  // (to follow one fault: the stack of the failing allocation is printed).
  if (const char* only = std::getenv("TAVROSPI_ALLOC_ONLY")) {
    failAt = std::atol(only);
    showFailing = true;
    counting = true;
    bool right = attempt();
    counting = false;
    std::printf("%s: %s with allocation %s failing\n", label, right ? "right" : "a wrong answer", only);
    return right;
  }
  for (;; ++failing) {
    if (trace) std::fprintf(stderr, "%s: allocation %ld failing\n", label, failing);
    long made = 0;
    Ending ending = Run(attempt, failing, made);
    if (ending == Ending::Right && made < failing) break;  // nothing failed: the run completed
    if (ending != Ending::Right) {
      std::printf("%s: %s with allocation %ld of %ld failing\n", label, Describe(ending), failing, total);
      ++faults;
    }
    if ((made < failing && ending != Ending::Crashed) || failing > 2 * total + 100) break;
  }
  std::printf("%s: %ld allocations, each failed in turn: %ld faults\n", label, failing - 1, faults);
  return faults == 0;
}

}  // namespace fuzz
