// Numbers every allocation that Tavrospi.dll and the modules it loads (the
// plug-ins) make through their imports, and refuses the Nth: the C
// library's malloc, calloc, realloc, _strdup and _aligned_malloc, and the
// system's GlobalAlloc, GlobalReAlloc, LocalAlloc and LocalReAlloc. Their
// frees are hooked too, so that what a run allocated and did not free can
// be listed, wherever it was freed (a plug-in's LocalAlloc handle is freed
// by the DLL). A plug-in's imports are hooked as the DLL's LoadLibraryA or
// LoadLibraryExA hands it back, so what its DllMain allocates while it
// loads is not seen. The hooks are safe from any thread (decoders start
// threads of their own); one watch at a time.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ImportHook;

struct AllocationRun {
  uint32_t numbered = 0;  // allocations numbered for refusal
  bool refused = false;   // the run's refusal happened
  std::map<std::string, uint32_t> byModule;  // every allocation, numbered or not, by module file name
  std::vector<std::string> live;  // "iftavimg.spi LocalAlloc of 40 bytes": allocated in the run, not freed
};

class AllocationWatch {
 public:
  explicit AllocationWatch(HMODULE dll);
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  // The allocations of these modules (file names, letter case aside) are
  // counted but never numbered, so never refused.
  void NeverRefuse(std::vector<std::string> moduleNames);
  // Starts a run: allocations are numbered from 1, and number refuseAt
  // (0: none) fails as when memory runs out.
  void Start(uint32_t refuseAt);
  // During a run: the refusal has happened.
  bool Refused() const;
  AllocationRun Stop();

 private:
  std::vector<std::unique_ptr<ImportHook>> dllHooks_;
};
