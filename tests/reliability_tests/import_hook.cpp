/*
 * Finds the pointer through which a loaded module calls one named import, and swaps it. The
 * constructor looks the slot up, saves its value and writes the replacement; the destructor writes
 * the saved value back, so the module must outlive the hook. Other modules have slots of their own
 * and are not affected.
 */
#include "import_hook.h"

#include <cstdint>
#include <cstring>

void WriteImportSlot(void** slot, void* value) {
  DWORD protection = 0;
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
  *slot = value;
  // VirtualProtect fails without a place for the old protection, so the variable serves again.
  VirtualProtect(slot, sizeof *slot, protection, &protection);
}

void** FindImportSlot(HMODULE module, const char* fromLibrary, const char* function) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return nullptr;
  for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       import->Name != 0; ++import) {
    if (_stricmp(reinterpret_cast<const char*>(base + import->Name), fromLibrary) != 0) continue;
    // Loading overwrites the FirstThunk entries with addresses, so names can be read only from
    // this second table.
    if (import->OriginalFirstThunk == 0) continue;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
    // Both tables run in parallel: the entry that names a function has the index of its slot.
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
        return reinterpret_cast<void**>(&slots->u1.Function);
    }
  }
  return nullptr;
}

ImportHook::ImportHook(HMODULE module, const char* fromLibrary, const char* function, void* replacement)
    : slot_(FindImportSlot(module, fromLibrary, function)) {
  if (slot_ == nullptr) return;
  original_ = *slot_;
  WriteImportSlot(slot_, replacement);
}

ImportHook::~ImportHook() {
  if (slot_ != nullptr) WriteImportSlot(slot_, original_);
}
