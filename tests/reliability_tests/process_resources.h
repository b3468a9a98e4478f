// What the running process holds, counted the way a leak would show:
// kernel handles, GDI objects, private bytes, loaded modules and the busy
// blocks of its heaps (where the plug-ins' local memory handles live).
#pragma once
#include <cstdint>
#include <ostream>

struct ProcessResources {
  uint32_t handles = 0;
  uint32_t gdiObjects = 0;
  uint64_t privateBytes = 0;
  uint32_t modules = 0;
  uint32_t heapBlocks = 0;
};

// Where the system's own counters report nothing (Wine answers 0 for the
// handle count, the GDI object count and PrivateUsage), the same figures
// come from the system's handle list, the process's shared GDI handle
// table and the committed private memory.
ProcessResources MeasureResources();

// The TLS index that the next TlsAlloc gives (taken and given back at
// once): a library that keeps a TLS slot of every load moves it on.
uint32_t NextFreeTlsIndex();

std::ostream& operator<<(std::ostream& out, const ProcessResources& resources);
