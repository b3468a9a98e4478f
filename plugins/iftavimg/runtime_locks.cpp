// The locks of the C++ runtime (win32 thread model), on SRW locks instead
// of the semaphores that the runtime's own versions create.
//
// The runtime creates a semaphore for each of its static mutexes (the
// unwinder's list of frame tables, the emergency exception block) and
// never closes it, for it expects to live as long as the process: every
// load of the plug-in kept two kernel handles. An SRW lock needs no handle
// and fits where the semaphore's handle was. These definitions take the
// place of the whole of the runtime's thread layer (its one object file),
// the once and TLS key calls as the runtime has them.
#include <windows.h>

#include <cerrno>

extern "C" {

// The runtime's layouts (gthr-win32.h of the win32 thread model).
struct RuntimeOnce {
  int done;
  long started;
};
struct RuntimeMutex {
  long counter;
  void* sema;  // here an SRWLOCK
};
struct RuntimeRecursiveMutex {
  long counter;
  int depth;
  unsigned long owner;
  void* sema;  // here an SRWLOCK
};
static_assert(sizeof(SRWLOCK) == sizeof(void*), "an SRW lock takes the handle's place");

// Registers a TLS key's destructor with the C runtime (mingw's CRT).
int __mingwthr_key_dtor(DWORD key, void (*dtor)(void*));

static PSRWLOCK Lock(void** sema) { return reinterpret_cast<PSRWLOCK>(sema); }

int __gthr_win32_once(RuntimeOnce* once, void (*func)()) {
  if (once == nullptr || func == nullptr) return EINVAL;
  if (!once->done) {
    if (InterlockedIncrement(&once->started) == 0) {
      func();
      once->done = TRUE;
    } else {
      while (!once->done) Sleep(0);
    }
  }
  return 0;
}

int __gthr_win32_key_create(DWORD* key, void (*dtor)(void*)) {
  DWORD index = TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES) return static_cast<int>(GetLastError());
  *key = index;
  if (dtor != nullptr) __mingwthr_key_dtor(index, dtor);
  return 0;
}

int __gthr_win32_key_delete(DWORD key) { return TlsFree(key) ? 0 : static_cast<int>(GetLastError()); }

void* __gthr_win32_getspecific(DWORD key) {
  DWORD lastError = GetLastError();
  void* value = TlsGetValue(key);
  SetLastError(lastError);
  return value;
}

int __gthr_win32_setspecific(DWORD key, const void* value) {
  return TlsSetValue(key, const_cast<void*>(value)) ? 0 : static_cast<int>(GetLastError());
}

void __gthr_win32_mutex_init_function(RuntimeMutex* mutex) {
  mutex->counter = -1;
  InitializeSRWLock(Lock(&mutex->sema));
}

void __gthr_win32_mutex_destroy(RuntimeMutex*) {}

int __gthr_win32_mutex_lock(RuntimeMutex* mutex) {
  AcquireSRWLockExclusive(Lock(&mutex->sema));
  return 0;
}

int __gthr_win32_mutex_trylock(RuntimeMutex* mutex) { return TryAcquireSRWLockExclusive(Lock(&mutex->sema)) ? 0 : 1; }

int __gthr_win32_mutex_unlock(RuntimeMutex* mutex) {
  ReleaseSRWLockExclusive(Lock(&mutex->sema));
  return 0;
}

void __gthr_win32_recursive_mutex_init_function(RuntimeRecursiveMutex* mutex) {
  mutex->counter = -1;
  mutex->depth = 0;
  mutex->owner = 0;
  InitializeSRWLock(Lock(&mutex->sema));
}

int __gthr_win32_recursive_mutex_lock(RuntimeRecursiveMutex* mutex) {
  DWORD me = GetCurrentThreadId();
  if (mutex->owner != me) {
    AcquireSRWLockExclusive(Lock(&mutex->sema));
    mutex->owner = me;
  }
  ++mutex->depth;
  return 0;
}

int __gthr_win32_recursive_mutex_trylock(RuntimeRecursiveMutex* mutex) {
  DWORD me = GetCurrentThreadId();
  if (mutex->owner != me) {
    if (!TryAcquireSRWLockExclusive(Lock(&mutex->sema))) return 1;
    mutex->owner = me;
  }
  ++mutex->depth;
  return 0;
}

int __gthr_win32_recursive_mutex_unlock(RuntimeRecursiveMutex* mutex) {
  if (--mutex->depth == 0) {
    mutex->owner = 0;
    ReleaseSRWLockExclusive(Lock(&mutex->sema));
  }
  return 0;
}

int __gthr_win32_recursive_mutex_destroy(RuntimeRecursiveMutex*) { return 0; }

}  // extern "C"
