/*
 * Takes one snapshot of what the current process holds, so that a test can compare two of them.
 * MeasureResources asks the system's counters first; a handle or GDI count of 0 sends it to a
 * helper that walks the system handle list or Wine's shared GDI table, while heap blocks are
 * counted by walking the heaps. The helpers return 0 when their source can't be read, so a 0 may
 * mean "not measured". NextFreeTlsIndex stands apart from the snapshot.
 */
#include "process_resources.h"

#include <windows.h>
#include <winternl.h>
#include <psapi.h>

#include <vector>

namespace {

// One entry of the system's handle list (SystemHandleInformation, 16).
struct SystemHandleEntry {
  USHORT processId;
  USHORT creatorBackTraceIndex;
  UCHAR objectType;
  UCHAR attributes;
  USHORT handle;
  PVOID object;
  ULONG grantedAccess;
};
struct SystemHandleList {
  ULONG count;
  // Declared with one element, but `count` entries follow in the buffer.
  SystemHandleEntry entries[1];
};

uint32_t CountHandlesInSystemList() {
  using QueryProc = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<QueryProc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return 0;
  constexpr NTSTATUS LengthMismatch = static_cast<NTSTATUS>(0xC0000004);
  std::vector<char> buffer(1 << 20);
  ULONG needed = 0;
  NTSTATUS status;
  // This status means the list did not fit, so the buffer doubles, from 1 MiB to 2 MiB and on,
  // until the query gives another status.
  while ((status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) == LengthMismatch)
    buffer.resize(buffer.size() * 2);
  if (status != 0) return 0;
  const auto* list = reinterpret_cast<const SystemHandleList*>(buffer.data());
  // The entries carry 16-bit process ids, so our own id is cut to the same width before comparing.
  USHORT self = static_cast<USHORT>(GetCurrentProcessId());
  uint32_t count = 0;
  for (ULONG i = 0; i < list->count; ++i)
    if (list->entries[i].processId == self) ++count;
  return count;
}

// Wine's shared GDI handle table (the process environment block's
// GdiSharedHandleTable, at byte 0x94 on 32-bit): 65536 entries of 24
// bytes, an entry in use when its type byte is not 0.
struct WineGdiEntry {
  uint64_t object;
  uint32_t owner;
  uint16_t unique;
  uint8_t type;
  uint8_t flags;
  uint64_t userPointer;
};
// The table is indexed as an array of this type; padding or a changed field would shift every
// entry after the first.
static_assert(sizeof(WineGdiEntry) == 24, "Wine's GDI handle entry");

uint32_t CountGdiObjectsInSharedTable() {
  PROCESS_BASIC_INFORMATION basic{};
  if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0)
    return 0;
  const auto* environment = reinterpret_cast<const uint8_t*>(basic.PebBaseAddress);
  // The offset fits the 32-bit layout only, so this fallback needs a 32-bit build.
  const auto* table = *reinterpret_cast<const WineGdiEntry* const*>(environment + 0x94);
  if (table == nullptr) return 0;
  uint32_t count = 0;
  for (uint32_t i = 0; i < 0x10000; ++i)
    if (table[i].type != 0) ++count;
  return count;
}

uint32_t CountBusyHeapBlocks() {
  HANDLE heaps[256];
  DWORD heapCount = GetProcessHeaps(256, heaps);
  uint32_t busy = 0;
  for (DWORD i = 0; i < heapCount && i < 256; ++i) {
    if (!HeapLock(heaps[i])) continue;
    // A zeroed entry tells HeapWalk to start at the heap's first block. The lock keeps other
    // threads from changing the heap during the walk.
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++busy;
    HeapUnlock(heaps[i]);
  }
  return busy;
}

}  // namespace

ProcessResources MeasureResources() {
  ProcessResources resources;
  HANDLE process = GetCurrentProcess();
  DWORD handles = 0;
  GetProcessHandleCount(process, &handles);
  resources.handles = handles != 0 ? handles : CountHandlesInSystemList();
  resources.gdiObjects = GetGuiResources(process, GR_GDIOBJECTS);
  if (resources.gdiObjects == 0) resources.gdiObjects = CountGdiObjectsInSharedTable();

  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
  resources.privateBytes = memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;

  HMODULE modules[1024];
  DWORD needed = 0;
  // `needed` is in bytes: 160 bytes of 4-byte handles are 40 modules. If the call fails, the count
  // stays 0.
  if (EnumProcessModules(process, modules, sizeof modules, &needed)) resources.modules = needed / sizeof(HMODULE);
  resources.heapBlocks = CountBusyHeapBlocks();
  return resources;
}

uint32_t NextFreeTlsIndex() {
  DWORD index = TlsAlloc();
  // With no index free, TLS_OUT_OF_INDEXES itself is returned and nothing is freed.
  if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
  return index;
}

std::ostream& operator<<(std::ostream& out, const ProcessResources& r) {
  return out << "handles " << r.handles << ", GDI objects " << r.gdiObjects << ", private bytes " << r.privateBytes
             << ", modules " << r.modules << ", busy heap blocks " << r.heapBlocks;
}
