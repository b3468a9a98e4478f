// The one module-wide state record, shared by every export without locks
// (the host calls one export at a time on its script thread).
#pragma once
#include <cstdint>
#include <memory>

constexpr size_t PathCapacity = 260;  // path buffers: 259 characters and a NUL

// One plug-in file name without folder, NUL-terminated.
struct NameSlot {
  char name[PathCapacity];
};
static_assert(sizeof(NameSlot) == 260, "a list is consecutive 260-byte slots");

struct ModuleState {
  char pluginFolder[PathCapacity];          // ends in a backslash once SpiInit stored it
  std::unique_ptr<NameSlot[]> imagePlugins;  // image plug-in names, in scan order
  uint32_t imagePluginCount;
  std::unique_ptr<NameSlot[]> archivePlugins;
  uint32_t archivePluginCount;
  char chosenPlugin[PathCapacity];           // SetSpiName's choice; empty: none
  char currentArchive[PathCapacity];         // SetArcName's archive
  std::unique_ptr<char[]> packLocator;       // copy of SpiInit's pack locator (CopyLocator); split in place by OpenPack
  int32_t initialized;                       // 1 while the lists of the last successful scan are held
};

// All zero when the library is loaded.
extern ModuleState moduleState;
