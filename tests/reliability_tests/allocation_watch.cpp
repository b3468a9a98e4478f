/*
 * Counts the heap allocations that a DLL and the plug-ins it loads make through their import
 * tables, and refuses one chosen allocation per run. Hooks put in the import slots note the
 * caller's module from the return address, then either fail as the real function would or pass the
 * call on and list the block until it is freed. One watch owns the file-wide state that the hooks
 * share, so only one may exist at a time. Between Start and Stop the hooks count and list; outside
 * a run they pass calls straight through. What is still listed at Stop was never freed by a
 * matching call.
 */
#include "allocation_watch.h"

#include <psapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "import_hook.h"

namespace {

// Blocks are told apart by the family of calls that frees them.
enum class Family { Crt, Aligned, Global, Local };

// Address range of a loaded module, `end` excluded. With `numbered` false its allocations still
// appear in the tally by module, but take no number and so cannot be refused.
struct WatchedModule {
  uintptr_t base, end;
  std::string name;  // file name without folder
  bool numbered;
};

// The module's name is copied because the module may be unloaded, and its entry replaced, before
// Stop reports the block. `function` is not copied and has to point to a string literal.
struct LiveBlock {
  std::string module;
  const char* function;
  size_t size;
};

// Everything the hooks share, guarded by one lock. The originals of the
// hooked functions never come back into a hook (they are the system's and
// the C library's own), so the lock is held across them, and a block's
// entry changes together with the block.
struct WatchState {
  SRWLOCK lock = SRWLOCK_INIT;
  bool running = false;
  // Numbers start at 1, so a `refuseAt` of 0 refuses nothing.
  uint32_t refuseAt = 0, numbered = 0;
  bool refused = false;
  std::vector<WatchedModule> modules;
  std::vector<std::string> neverRefused;
  std::vector<HMODULE> loadedBefore;  // the system's libraries: never hooked
  std::map<std::string, uint32_t> byModule;
  // Keyed by family as well as address: a block from malloc that is handed to LocalFree is not
  // found under Local, stays listed under Crt and is reported at Stop.
  std::map<std::pair<Family, uintptr_t>, LiveBlock> live;
};
// Null except while a watch exists. Each hook on an allocation or a free dereferences it, so none
// of them may be reachable outside that time.
WatchState* state = nullptr;

// An SRW lock is not recursive: a thread that takes it twice hangs. Helpers such as
// CountAndRefuse, Track and IsNeverRefused therefore expect the lock to be held, while
// RegisterModule takes it itself and must be called without it.
class Locked {
 public:
  Locked() { AcquireSRWLockExclusive(&state->lock); }
  ~Locked() { ReleaseSRWLockExclusive(&state->lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// The pointer returned goes into the vector of modules, so it holds only until that vector
// changes; callers use it under the lock.
const WatchedModule* ModuleAt(const void* address) {
  auto at = reinterpret_cast<uintptr_t>(address);
  for (const WatchedModule& module : state->modules)
    if (at >= module.base && at < module.end) return &module;
  return nullptr;
}

// Counts one allocation called from `caller`; true when it is to be refused.
bool CountAndRefuse(const void* caller) {
  if (!state->running) return false;
  const WatchedModule* module = ModuleAt(caller);
  // Tallied before the test for numbering, so the counts by module can add up to more than
  // `numbered` when some modules are never refused. A caller outside the registered modules goes
  // under "(unknown)", but is numbered and can be refused like the rest.
  ++state->byModule[module != nullptr ? module->name : "(unknown)"];
  if (module != nullptr && !module->numbered) return false;
  // With `refuseAt` 3, the first two allocations make `numbered` 1 and 2 and pass, the third makes
  // it 3 and is refused, and the fourth makes it 4 and passes again: one refusal in a run.
  if (++state->numbered != state->refuseAt) return false;
  state->refused = true;
  return true;
}

// A null block is an allocation that failed by itself and is not listed. An entry already at the
// same address is overwritten, as the address now belongs to the new block.
void Track(Family family, const void* block, const void* caller, const char* function, size_t size) {
  if (!state->running || block == nullptr) return;
  const WatchedModule* module = ModuleAt(caller);
  state->live[{family, reinterpret_cast<uintptr_t>(block)}] =
      LiveBlock{module != nullptr ? module->name : "(unknown)", function, size};
}

// Forgets the block; false when it was not allocated in the run.
bool Untrack(Family family, const void* block) {
  return state->live.erase({family, reinterpret_cast<uintptr_t>(block)}) != 0;
}

// A block that moved keeps its place in the run's list, with its new size.
// (Only a run's blocks are listed, so a listed block means a run.)
void Moved(Family family, const void* from, const void* to, const void* caller, const char* function, size_t size) {
  // When the reallocation failed, the old block is still valid and keeps its entry. A block from
  // before the run is not listed, and does not become so by moving.
  if (to != nullptr && Untrack(family, from)) Track(family, to, caller, function, size);
}

// The calling conventions have to match the real functions: on 32-bit Windows `__cdecl` leaves the
// arguments for the caller to remove and `WINAPI` has the callee do it, so a mix would unbalance
// the stack.
struct Originals {
  void*(__cdecl* malloc)(size_t);
  void*(__cdecl* calloc)(size_t, size_t);
  void*(__cdecl* realloc)(void*, size_t);
  void(__cdecl* free)(void*);
  char*(__cdecl* strdup)(const char*);
  void*(__cdecl* alignedMalloc)(size_t, size_t);
  void(__cdecl* alignedFree)(void*);
  HGLOBAL(WINAPI* globalAlloc)(UINT, SIZE_T);
  HGLOBAL(WINAPI* globalReAlloc)(HGLOBAL, SIZE_T, UINT);
  HGLOBAL(WINAPI* globalFree)(HGLOBAL);
  HLOCAL(WINAPI* localAlloc)(UINT, SIZE_T);
  HLOCAL(WINAPI* localReAlloc)(HLOCAL, SIZE_T, UINT);
  HLOCAL(WINAPI* localFree)(HLOCAL);
  HMODULE(WINAPI* loadLibraryA)(LPCSTR);
  HMODULE(WINAPI* loadLibraryExA)(LPCSTR, HANDLE, DWORD);
} original;

// GetModuleHandleA only finds a library that is already loaded and takes no reference to it. The
// step through `void*` keeps the compiler from warning about a cast between unlike function types.
template <class Proc>
void Take(Proc& proc, const char* library, const char* name) {
  proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(library), name)));
}

void* __cdecl WatchedMalloc(size_t size) {
  // Has to be read in the hook itself: inside a helper the return address could lie in this
  // program instead of in the module that made the call.
  const void* caller = __builtin_return_address(0);
  Locked locked;
  if (CountAndRefuse(caller)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = original.malloc(size);
  Track(Family::Crt, block, caller, "malloc", size);
  return block;
}

void* __cdecl WatchedCalloc(size_t count, size_t size) {
  const void* caller = __builtin_return_address(0);
  Locked locked;
  if (CountAndRefuse(caller)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = original.calloc(count, size);
  Track(Family::Crt, block, caller, "calloc", count * size);
  return block;
}

void* __cdecl WatchedRealloc(void* block, size_t size) {
  const void* caller = __builtin_return_address(0);
  Locked locked;
  // realloc(block, 0) frees the block and allocates nothing.
  if (block != nullptr && size == 0) {
    Untrack(Family::Crt, block);
    return original.realloc(block, 0);
  }
  // A refusal leaves the old block allocated and listed, which is what realloc promises when it
  // fails; the caller still has to free it.
  if (CountAndRefuse(caller)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* moved = original.realloc(block, size);
  if (block == nullptr)
    Track(Family::Crt, moved, caller, "realloc", size);
  else
    Moved(Family::Crt, block, moved, caller, "realloc", size);
  return moved;
}

void __cdecl WatchedFree(void* block) {
  Locked locked;
  // A null pointer, or a block from before the run, has no entry; the call still goes on to the
  // real function.
  Untrack(Family::Crt, block);
  original.free(block);
}

char* __cdecl WatchedStrdup(const char* text) {
  const void* caller = __builtin_return_address(0);
  Locked locked;
  // A null text is passed on uncounted, since there is nothing to copy.
  if (text != nullptr && CountAndRefuse(caller)) {
    errno = ENOMEM;
    return nullptr;
  }
  char* copy = original.strdup(text);
  // The size includes the terminating zero: a copy of "few.gif" is listed with 8 bytes.
  Track(Family::Crt, copy, caller, "_strdup", copy != nullptr ? std::strlen(copy) + 1 : 0);
  return copy;
}

void* __cdecl WatchedAlignedMalloc(size_t size, size_t alignment) {
  const void* caller = __builtin_return_address(0);
  Locked locked;
  if (CountAndRefuse(caller)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = original.alignedMalloc(size, alignment);
  Track(Family::Aligned, block, caller, "_aligned_malloc", size);
  return block;
}

void __cdecl WatchedAlignedFree(void* block) {
  Locked locked;
  Untrack(Family::Aligned, block);
  original.alignedFree(block);
}

// GlobalAlloc and LocalAlloc, GlobalReAlloc and LocalReAlloc: one shape each.
template <Family family, class Handle, class AllocProc>
Handle SystemAlloc(AllocProc alloc, const char* function, UINT flags, SIZE_T size, const void* caller) {
  Locked locked;
  if (CountAndRefuse(caller)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Handle handle = alloc(flags, size);
  // The key is the handle, which for moveable memory is not the address that locking it gives; the
  // free functions receive the same handle, so the entry is found again.
  Track(family, handle, caller, function, size);
  return handle;
}

// `Handle` can be deduced from the argument here, whereas SystemAlloc has it only as its return
// type and must be told.
template <Family family, class Handle, class ReAllocProc>
Handle SystemReAlloc(ReAllocProc reAlloc, const char* function, Handle handle, SIZE_T size, UINT flags,
                     UINT modifyFlag, const void* caller) {
  Locked locked;
  // A call that only changes the block's flags allocates nothing.
  if (flags & modifyFlag) return reAlloc(handle, size, flags);
  if (CountAndRefuse(caller)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Handle moved = reAlloc(handle, size, flags);
  // A moveable block may keep its handle; its entry is then removed and put back under the same
  // key with the new size.
  Moved(family, handle, moved, caller, function, size);
  return moved;
}

HGLOBAL WINAPI WatchedGlobalAlloc(UINT flags, SIZE_T size) {
  return SystemAlloc<Family::Global, HGLOBAL>(original.globalAlloc, "GlobalAlloc", flags, size,
                                              __builtin_return_address(0));
}
HGLOBAL WINAPI WatchedGlobalReAlloc(HGLOBAL handle, SIZE_T size, UINT flags) {
  return SystemReAlloc<Family::Global>(original.globalReAlloc, "GlobalReAlloc", handle, size, flags, GMEM_MODIFY,
                                       __builtin_return_address(0));
}
HGLOBAL WINAPI WatchedGlobalFree(HGLOBAL handle) {
  Locked locked;
  Untrack(Family::Global, handle);
  return original.globalFree(handle);
}
HLOCAL WINAPI WatchedLocalAlloc(UINT flags, SIZE_T size) {
  return SystemAlloc<Family::Local, HLOCAL>(original.localAlloc, "LocalAlloc", flags, size,
                                            __builtin_return_address(0));
}
HLOCAL WINAPI WatchedLocalReAlloc(HLOCAL handle, SIZE_T size, UINT flags) {
  return SystemReAlloc<Family::Local>(original.localReAlloc, "LocalReAlloc", handle, size, flags, LMEM_MODIFY,
                                      __builtin_return_address(0));
}
HLOCAL WINAPI WatchedLocalFree(HLOCAL handle) {
  Locked locked;
  Untrack(Family::Local, handle);
  return original.localFree(handle);
}

struct HookedImport {
  const char* library;
  const char* function;
  void* hook;
};
// An allocating function and the one that frees its blocks belong here together: without the
// second, blocks properly freed would be reported as left over. Functions not in the table, or not
// called through the import table, are neither counted nor refused.
const HookedImport AllocationImports[] = {
    {"msvcrt.dll", "malloc", reinterpret_cast<void*>(&WatchedMalloc)},
    {"msvcrt.dll", "calloc", reinterpret_cast<void*>(&WatchedCalloc)},
    {"msvcrt.dll", "realloc", reinterpret_cast<void*>(&WatchedRealloc)},
    {"msvcrt.dll", "free", reinterpret_cast<void*>(&WatchedFree)},
    {"msvcrt.dll", "_strdup", reinterpret_cast<void*>(&WatchedStrdup)},
    {"msvcrt.dll", "_aligned_malloc", reinterpret_cast<void*>(&WatchedAlignedMalloc)},
    {"msvcrt.dll", "_aligned_free", reinterpret_cast<void*>(&WatchedAlignedFree)},
    {"kernel32.dll", "GlobalAlloc", reinterpret_cast<void*>(&WatchedGlobalAlloc)},
    {"kernel32.dll", "GlobalReAlloc", reinterpret_cast<void*>(&WatchedGlobalReAlloc)},
    {"kernel32.dll", "GlobalFree", reinterpret_cast<void*>(&WatchedGlobalFree)},
    {"kernel32.dll", "LocalAlloc", reinterpret_cast<void*>(&WatchedLocalAlloc)},
    {"kernel32.dll", "LocalReAlloc", reinterpret_cast<void*>(&WatchedLocalReAlloc)},
    {"kernel32.dll", "LocalFree", reinterpret_cast<void*>(&WatchedLocalFree)},
};

// Compares without regard to case, as Windows does with file names; the names are given without a
// folder.
bool IsNeverRefused(const std::string& name) {
  for (const std::string& other : state->neverRefused)
    if (_stricmp(other.c_str(), name.c_str()) == 0) return true;
  return false;
}

void RegisterModule(HMODULE module) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, sizeof path);
  std::string name = path;
  // Without a separator `find_last_of` gives `npos`, and adding 1 wraps it to 0, so the whole
  // string is kept.
  name = name.substr(name.find_last_of("\\/") + 1);
  // A module's handle is the address its image is mapped at, so the headers can be read from
  // there; at 0x10000000 with a SizeOfImage of 0x5000 the range ends before 0x10005000.
  auto base = reinterpret_cast<uintptr_t>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  uintptr_t end = base + nt->OptionalHeader.SizeOfImage;
  Locked locked;
  // A module loaded where an unloaded one lay takes its place.
  auto& modules = state->modules;
  // Two ranges overlap when each starts before the other ends. This also drops the module's own
  // entry when it is loaded a second time, so it is never listed twice.
  modules.erase(std::remove_if(modules.begin(), modules.end(),
                               [&](const WatchedModule& m) { return m.base < end && base < m.end; }),
                modules.end());
  modules.push_back({base, end, name, !IsNeverRefused(name)});
}

// A module that the DLL loaded (a plug-in): its allocation imports are
// hooked for as long as it stays loaded; its import table goes with it.
void WatchLoadedModule(HMODULE module) {
  if (module == nullptr) return;
  // Read without the lock, because the list is filled once in the constructor, before the hooks
  // are installed.
  const auto& before = state->loadedBefore;
  if (std::find(before.begin(), before.end(), module) != before.end()) return;
  RegisterModule(module);
  for (const HookedImport& import : AllocationImports) {
    void** slot = FindImportSlot(module, import.library, import.function);
    // A module that was already loaded still has the hooks in its slots, which are then left
    // alone.
    if (slot != nullptr && *slot != import.hook) WriteImportSlot(slot, import.hook);
  }
}

// The lock is not held while the library loads, as RegisterModule needs it afterwards. What a
// plug-in allocates while it is being loaded for the first time comes before its slots are hooked
// and is not counted. Only the watched DLL gets this hook, so libraries that a plug-in loads
// itself are not watched.
HMODULE WINAPI WatchedLoadLibraryA(LPCSTR name) {
  HMODULE module = original.loadLibraryA(name);
  WatchLoadedModule(module);
  return module;
}

HMODULE WINAPI WatchedLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
  HMODULE module = original.loadLibraryExA(name, file, flags);
  WatchLoadedModule(module);
  return module;
}

}  // namespace

// The order matters: the hooks call the originals and use `state`, so both must be ready before
// the first hook goes in.
AllocationWatch::AllocationWatch(HMODULE dll) {
  Take(original.malloc, "msvcrt.dll", "malloc");
  Take(original.calloc, "msvcrt.dll", "calloc");
  Take(original.realloc, "msvcrt.dll", "realloc");
  Take(original.free, "msvcrt.dll", "free");
  Take(original.strdup, "msvcrt.dll", "_strdup");
  Take(original.alignedMalloc, "msvcrt.dll", "_aligned_malloc");
  Take(original.alignedFree, "msvcrt.dll", "_aligned_free");
  Take(original.globalAlloc, "kernel32.dll", "GlobalAlloc");
  Take(original.globalReAlloc, "kernel32.dll", "GlobalReAlloc");
  Take(original.globalFree, "kernel32.dll", "GlobalFree");
  Take(original.localAlloc, "kernel32.dll", "LocalAlloc");
  Take(original.localReAlloc, "kernel32.dll", "LocalReAlloc");
  Take(original.localFree, "kernel32.dll", "LocalFree");
  Take(original.loadLibraryA, "kernel32.dll", "LoadLibraryA");
  Take(original.loadLibraryExA, "kernel32.dll", "LoadLibraryExA");

  state = new WatchState;
  HMODULE modules[1024];
  DWORD needed = 0;
  // `needed` is in bytes and may exceed the buffer when there are more than 1024 modules, hence
  // the limit; 240 bytes of four-byte handles are 60 modules.
  if (EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed))
    state->loadedBefore.assign(modules, modules + std::min<DWORD>(needed / sizeof(HMODULE), 1024));
  // The DLL is itself among the modules just listed, so it is registered and hooked directly
  // instead of through WatchLoadedModule, which would skip it.
  RegisterModule(dll);
  for (const HookedImport& import : AllocationImports)
    dllHooks_.push_back(std::make_unique<ImportHook>(dll, import.library, import.function, import.hook));
  dllHooks_.push_back(std::make_unique<ImportHook>(dll, "kernel32.dll", "LoadLibraryA",
                                                   reinterpret_cast<void*>(&WatchedLoadLibraryA)));
  dllHooks_.push_back(std::make_unique<ImportHook>(dll, "kernel32.dll", "LoadLibraryExA",
                                                   reinterpret_cast<void*>(&WatchedLoadLibraryExA)));
}

// The DLL's hooks go before the state they use. The slots of plug-ins are not put back here, so
// plug-ins have to be unloaded first; the test calls SpiExit before it resets the watch.
AllocationWatch::~AllocationWatch() {
  dllHooks_.clear();
  delete state;
  state = nullptr;
}

// Replaces the earlier list, so an empty one makes every module refusable again. Modules already
// registered are updated here, later ones when they are registered.
void AllocationWatch::NeverRefuse(std::vector<std::string> moduleNames) {
  Locked locked;
  state->neverRefused = std::move(moduleNames);
  for (WatchedModule& module : state->modules) module.numbered = !IsNeverRefused(module.name);
}

// Clears the results of the last run but keeps the registered modules and the list of those never
// refused.
void AllocationWatch::Start(uint32_t refuseAt) {
  Locked locked;
  state->running = true;
  state->refuseAt = refuseAt;
  state->numbered = 0;
  state->refused = false;
  state->byModule.clear();
  state->live.clear();
}

// Stays true from the refusal until the next Start, so a caller that asks before and after a call
// learns whether the refusal fell in it.
bool AllocationWatch::Refused() const {
  Locked locked;
  return state->refused;
}

AllocationRun AllocationWatch::Stop() {
  Locked locked;
  state->running = false;
  AllocationRun run;
  run.numbered = state->numbered;
  run.refused = state->refused;
  run.byModule = state->byModule;
  // The lines come out by family, then by address, and not in the order of allocation. One reads
  // like "iftavimg.spi malloc of 64 bytes", cut at 199 characters.
  for (const auto& [key, block] : state->live) {
    char line[200];
    std::snprintf(line, sizeof line, "%s %s of %lu bytes", block.module.c_str(), block.function,
                  static_cast<unsigned long>(block.size));
    run.live.push_back(line);
  }
  state->live.clear();
  return run;
}
