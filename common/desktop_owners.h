// Owners of the handle kinds that only the DLL and the CLI hold: global
// memory blocks, windows, memory DCs and bitmaps. Kept apart from owners.h,
// whose owners the plug-ins' code also uses where it is built natively
// against a small stand-in for windows.h.
#pragma once
#include <windows.h>

#include "common/owners.h"

// A global memory block: freed whether it is locked or not.
struct GlobalTraits {
  using Handle = HGLOBAL;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { GlobalFree(h); }
};

struct WindowTraits {
  using Handle = HWND;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { DestroyWindow(h); }
};
struct MemoryDcTraits {
  using Handle = HDC;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { DeleteDC(h); }
};
struct BitmapTraits {
  using Handle = HBITMAP;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { DeleteObject(h); }
};

struct GlobalLockTraits {
  using Handle = HGLOBAL;
  static void* Lock(Handle h) { return GlobalLock(h); }
  static void Unlock(Handle h) { GlobalUnlock(h); }
  static size_t Size(Handle h) { return GlobalSize(h); }
};

using GlobalOwner = UniqueHandle<GlobalTraits>;
using WindowOwner = UniqueHandle<WindowTraits>;      // a window, destroyed
using MemoryDcOwner = UniqueHandle<MemoryDcTraits>;  // a memory DC, deleted
using BitmapOwner = UniqueHandle<BitmapTraits>;      // a bitmap, deleted
using LockedGlobal = LockedMemory<GlobalLockTraits>;
