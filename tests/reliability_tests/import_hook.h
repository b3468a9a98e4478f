// Puts a function of the test's own in place of one that a loaded module
// imports, through the module's import address table, for the life of the
// object: the calls that Tavrospi.dll itself makes can then be counted.
#pragma once
#include <windows.h>

// The import address table slot through which `module` calls `function`
// imported from the library `fromLibrary` (letter case aside); null when it
// does not import it.
void** FindImportSlot(HMODULE module, const char* fromLibrary, const char* function);
// Writes the slot, whose page is read-only once the module is loaded.
void WriteImportSlot(void** slot, void* value);

class ImportHook {
 public:
  // Replaces `function` imported from the library `fromLibrary` (letter
  // case aside); installed() is false when the module does not import it.
  ImportHook(HMODULE module, const char* fromLibrary, const char* function, void* replacement);
  ~ImportHook();
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  bool installed() const { return slot_ != nullptr; }
  // The function that the slot held before.
  void* original() const { return original_; }

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};
