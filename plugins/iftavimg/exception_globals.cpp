// The C++ exception runtime's per-thread state, kept in one TLS slot that
// the plug-in takes when it is loaded and gives back when it is freed.
//
// The HEIF and JPEG XL libraries are C++ and bring the exception runtime
// with them. The runtime's own version of this state is an emulated
// thread-local variable: every load would keep a TLS slot of the process
// (the library's static stream objects reach it while the plug-in is
// freed), and a host that loads the plug-in twice per picture would run
// out of slots after some 540 pictures. These two definitions take the
// place of the runtime's.
//
// Calls before the slot is taken or after it is given back (the C++
// library's static objects are built before DllMain sees the process
// attach and destroyed after it sees the detach) use a static block: the
// loader runs them one at a time.
#include <windows.h>

#include <cstdlib>

#include "iftavimg/picture_decode.h"

namespace {

// The runtime's layout of the state (libsupc++'s __cxa_eh_globals).
struct ExceptionGlobals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

// A thread's block, on a list of all of them: the blocks of threads that
// are still alive when the plug-in is freed (a host's worker threads) go
// with the plug-in.
struct ThreadBlock {
  ExceptionGlobals globals;  // first: the runtime is handed its address
  ThreadBlock* previous;
  ThreadBlock* next;
};

DWORD slot = TLS_OUT_OF_INDEXES;
ExceptionGlobals outsideAttach;
SRWLOCK blocksLock = SRWLOCK_INIT;
ThreadBlock* blocks = nullptr;

ExceptionGlobals* ThreadGlobals() {
  if (slot == TLS_OUT_OF_INDEXES) return &outsideAttach;
  auto* block = static_cast<ThreadBlock*>(TlsGetValue(slot));
  if (block == nullptr) {
    block = static_cast<ThreadBlock*>(std::calloc(1, sizeof(ThreadBlock)));
    // Without memory the runtime cannot throw anyway; it must still get a block.
    if (block == nullptr) std::abort();
    AcquireSRWLockExclusive(&blocksLock);
    block->next = blocks;
    if (blocks != nullptr) blocks->previous = block;
    blocks = block;
    ReleaseSRWLockExclusive(&blocksLock);
    TlsSetValue(slot, block);
  }
  return &block->globals;
}

void FreeThreadGlobals() {
  if (slot == TLS_OUT_OF_INDEXES) return;
  auto* block = static_cast<ThreadBlock*>(TlsGetValue(slot));
  if (block == nullptr) return;
  AcquireSRWLockExclusive(&blocksLock);
  if (block->previous != nullptr) block->previous->next = block->next;
  else blocks = block->next;
  if (block->next != nullptr) block->next->previous = block->previous;
  ReleaseSRWLockExclusive(&blocksLock);
  std::free(block);
  TlsSetValue(slot, nullptr);
}

void FreeAllThreadGlobals() {
  while (blocks != nullptr) {
    ThreadBlock* next = blocks->next;
    std::free(blocks);
    blocks = next;
  }
}

// The C++ runtime's unwinder registers the plug-in's frame tables while
// the plug-in loads (before any constructor of ours), under a lock that it
// creates then as a semaphore and never closes: a kernel handle kept by
// every load. The runtime takes no lock while _CRT_MT is 0. The C runtime
// sets it to 2 in its TLS set-up for the loading thread, whose last step
// runs the .CRT$XD initializers, just before the constructors; so it is 0
// from there until DllMain sees the attach, and again from the detach on:
// the loader runs those steps one at a time. (The same initializers run at
// every thread's start: only the first time counts.) The lock is then
// created only if an exception is ever thrown in the plug-in.
extern "C" int _CRT_MT;
bool attached = false;

void HoldRuntimeLocks() {
  if (!attached) _CRT_MT = 0;
}

}  // namespace

extern "C" {
__attribute__((section(".CRT$XDY"), used)) void (*holdRuntimeLocksInitializer)() = HoldRuntimeLocks;
}

// The runtime's emergency block for exceptions thrown without memory
// (some 30 KB, taken when the plug-in loads): given back at the detach,
// or every load would keep one.
namespace __gnu_cxx {
void __freeres();
}

extern "C" ExceptionGlobals* __cxa_get_globals() noexcept { return ThreadGlobals(); }
extern "C" ExceptionGlobals* __cxa_get_globals_fast() noexcept { return ThreadGlobals(); }

// The block of a thread that ends while the plug-in is loaded goes with
// the thread; at the detach, every block left goes with the slot.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // A use, so that the linker keeps the initializer's section.
      if (*static_cast<void (*volatile*)()>(&holdRuntimeLocksInitializer) == nullptr) break;
      slot = TlsAlloc();
      picture::SetUpLibraries();
      attached = true;
      _CRT_MT = 2;
      break;
    case DLL_THREAD_DETACH:
      FreeThreadGlobals();
      break;
    case DLL_PROCESS_DETACH:
      FreeAllThreadGlobals();
      if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
      slot = TLS_OUT_OF_INDEXES;
      picture::ReleaseLibraries();
      _CRT_MT = 0;
      __gnu_cxx::__freeres();
      break;
  }
  return TRUE;
}
