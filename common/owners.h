// One small owner per Win32 handle kind: each knows its empty value and its
// release, so that every way out of a request (an exception included)
// releases what was taken. Owners can be moved, not copied.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <utility>

template <class Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != Traits::Empty(); }
  // For out-parameters: the caller fills the handle; the old one is released.
  Handle* put() {
    reset();
    return &handle_;
  }
  Handle release() { return std::exchange(handle_, Traits::Empty()); }
  void reset(Handle handle = Traits::Empty()) {
    Handle old = std::exchange(handle_, handle);
    if (old != Traits::Empty()) Traits::Close(old);
  }

 private:
  Handle handle_ = Traits::Empty();
};

struct ModuleTraits {
  using Handle = HMODULE;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { FreeLibrary(h); }
};
struct FindTraits {
  using Handle = HANDLE;
  static Handle Empty() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle h) { FindClose(h); }
};
struct FileTraits {
  using Handle = HANDLE;
  static Handle Empty() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle h) { CloseHandle(h); }
};
struct PaletteTraits {
  using Handle = HPALETTE;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { DeleteObject(h); }
};
// A local memory handle handed over by a plug-in: unlocked as often as it
// is still locked, then freed.
struct LocalTraits {
  using Handle = HLOCAL;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) {
    for (UINT locks = LocalFlags(h) & LMEM_LOCKCOUNT; locks > 0; --locks) LocalUnlock(h);
    LocalFree(h);
  }
};

using ModuleOwner = UniqueHandle<ModuleTraits>;
using FindOwner = UniqueHandle<FindTraits>;
using FileOwner = UniqueHandle<FileTraits>;
using PaletteOwner = UniqueHandle<PaletteTraits>;
using LocalOwner = UniqueHandle<LocalTraits>;

// A memory block locked for as long as the guard lives, the lock taken back
// on the way out; the block itself stays with its owner. One template for
// local and global blocks (LockedGlobal: desktop_owners.h).
template <class Traits>
class LockedMemory {
 public:
  explicit LockedMemory(typename Traits::Handle handle)
      : handle_(handle), bytes_(handle != nullptr ? Traits::Lock(handle) : nullptr) {}
  ~LockedMemory() {
    if (bytes_ != nullptr) Traits::Unlock(handle_);
  }
  LockedMemory(const LockedMemory&) = delete;
  LockedMemory& operator=(const LockedMemory&) = delete;
  // Null when the block is empty, has no bytes or does not lock.
  const uint8_t* bytes() const { return static_cast<const uint8_t*>(bytes_); }
  size_t size() const { return bytes_ != nullptr ? Traits::Size(handle_) : 0; }

 private:
  typename Traits::Handle handle_;
  void* bytes_;
};
struct LocalLockTraits {
  using Handle = HLOCAL;
  static void* Lock(Handle h) { return LocalLock(h); }
  static void Unlock(Handle h) { LocalUnlock(h); }
  static size_t Size(Handle h) { return LocalSize(h); }
};
using LockedLocal = LockedMemory<LocalLockTraits>;

// A window's device context, released with the window it came from.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// Selects a palette into a device context and selects the one it replaced
// back on the way out.
class SelectedPalette {
 public:
  SelectedPalette(HDC dc, HPALETTE palette, BOOL forceBackground)
      : dc_(dc), forceBackground_(forceBackground), previous_(SelectPalette(dc, palette, forceBackground)) {}
  ~SelectedPalette() { SelectPalette(dc_, previous_, forceBackground_); }
  SelectedPalette(const SelectedPalette&) = delete;
  SelectedPalette& operator=(const SelectedPalette&) = delete;

 private:
  HDC dc_;
  BOOL forceBackground_;
  HPALETTE previous_;
};
