// The DLL as the host sees it: its export table, calling convention and imports.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "support/bench.h"

namespace {

// Reads the loaded DLL's PE headers straight from memory to check its export names, ordinals and
// imports, then calls the exports to check their calling convention and their reason lines. A
// module handle is the address of the mapped image, so following e_lfanew from it leads to the NT
// headers, and the data directories there lead to the export and import tables. The later tests
// call through the function pointers that the fixture holds, one of them by way of raw assembly
// that measures the stack.
const IMAGE_NT_HEADERS32* NtHeaders(HMODULE module) {
  auto* base = reinterpret_cast<const uint8_t*>(module);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

// In a mapped image an RVA is a plain byte offset from the module base, so no section lookup is
// needed. T is the caller's word for what lies there; nothing checks it.
template <class T>
const T* AtRva(HMODULE module, DWORD rva) {
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(module) + rva);
}

class ExportTableTest : public DllTest {};

TEST_F(ExportTableTest, HoldsExactlyTheNineDecoratedNamesWithOrdinalsOneToNine) {
  const IMAGE_NT_HEADERS32* nt = NtHeaders(dll.module);
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  auto* exports = AtRva<IMAGE_EXPORT_DIRECTORY>(dll.module, entry.VirtualAddress);
  EXPECT_EQ(exports->Base, 1u);
  EXPECT_EQ(exports->NumberOfFunctions, 9u);
  ASSERT_EQ(exports->NumberOfNames, 9u);

  const std::vector<std::string> expected = {"_ArcImageLoad@16", "_GetArcFiles@16", "_GetArcStr@16",
                                             "_GetSpiInfo@16",   "_ImageLoad@16",   "_SetArcName@16",
                                             "_SetSpiName@16",   "_SpiExit@16",     "_SpiInit@16"};
  // The two tables run in parallel: ordinals[i] belongs to names[i] and is an index that does not
  // yet include Base.
  auto* names = AtRva<DWORD>(dll.module, exports->AddressOfNames);
  auto* ordinals = AtRva<WORD>(dll.module, exports->AddressOfNameOrdinals);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    std::string name = AtRva<char>(dll.module, names[i]);
    auto at = std::find(expected.begin(), expected.end(), name);
    ASSERT_NE(at, expected.end()) << "unexpected export " << name;
    // The expected list stands in ordinal order, so a name's place gives its ordinal:
    // _GetArcStr@16 is at index 2, needs ordinals[i] to be 2, and both sides come to 3.
    EXPECT_EQ(ordinals[i] + exports->Base, static_cast<DWORD>(at - expected.begin()) + 1) << name;
  }
}

TEST_F(ExportTableTest, ImportsOnlySystemLibraries) {
  const IMAGE_NT_HEADERS32* nt = NtHeaders(dll.module);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  const std::vector<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll"};
  // The descriptor array carries no count; an entry whose Name is 0 ends it.
  for (auto* import = AtRva<IMAGE_IMPORT_DESCRIPTOR>(dll.module, entry.VirtualAddress); import->Name != 0; ++import) {
    std::string name = AtRva<char>(dll.module, import->Name);
    // Import tables may spell library names in capitals. The unsigned char parameter keeps bytes
    // above 0x7f in the range that tolower accepts.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(std::find(system.begin(), system.end(), name), system.end()) << "imports " << name;
  }
}

// Calls an export through raw pushes and answers how far the stack pointer
// moved across the call: 0 when the callee popped its 16 bytes itself.
int StackDriftAcrossCall(void* export_) {
  int drift;
  // ESI keeps the old stack pointer because an stdcall function must preserve it. A callee that
  // left its arguments in place would give 16. Restoring ESP from ESI at the end lets this
  // function return properly in that case too.
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "pushl $0\n\t"
      "pushl $0\n\t"
      "pushl $0\n\t"
      "pushl $0\n\t"
      "call *%1\n\t"
      "movl %%esi, %0\n\t"
      "subl %%esp, %0\n\t"
      "movl %%esi, %%esp\n\t"
      : "=&r"(drift)
      : "r"(export_)
      : "eax", "ecx", "edx", "esi", "memory", "cc");
  return drift;
}

TEST_F(ExportTableTest, EveryExportPopsItsSixteenBytes) {
  // Every export must also survive all four slots being zero.
  void* exports[] = {reinterpret_cast<void*>(dll.ArcImageLoad), reinterpret_cast<void*>(dll.GetArcFiles),
                     reinterpret_cast<void*>(dll.GetArcStr),    reinterpret_cast<void*>(dll.GetSpiInfo),
                     reinterpret_cast<void*>(dll.ImageLoad),    reinterpret_cast<void*>(dll.SetArcName),
                     reinterpret_cast<void*>(dll.SetSpiName),   reinterpret_cast<void*>(dll.SpiExit),
                     reinterpret_cast<void*>(dll.SpiInit)};
  for (void* export_ : exports) EXPECT_EQ(StackDriftAcrossCall(export_), 0);
}

TEST_F(ExportTableTest, IgnoredSlotsMayHoldAnything) {
  auto spiExit = reinterpret_cast<int32_t(__stdcall*)(int32_t, int32_t, int32_t, int32_t)>(dll.SpiExit);
  EXPECT_EQ(spiExit(-1, 0x7fffffff, 12345, -99), 0);
  EXPECT_EQ(dll.SpiInit(0x7ead, (scratch.path()).c_str(), -7, ""), 12);  // no *.spi in it
  // 12 has several causes, so the reason line proves that the folder was read and that the odd
  // slot values did not cause the failure.
  EXPECT_REASON("holds no *.spi file");
}

// One line per failing call, none for a success or a status; each names the
// export and what it was given.
TEST_F(ExportTableTest, OnlyFailuresSayWhy) {
  scratch.CopyFake("fake_image", "plugins", "img.spi");
  std::string folder = scratch / "plugins";
  // A negative result is a status telling the kinds found, not a failure, so it adds no line.
  EXPECT_EQ(dll.SpiInit(0, folder.c_str(), 0, ""), -1);
  EXPECT_EQ(dll.SetSpiName(0, "unlisted.spi", 1, 0), 12);
  EXPECT_EQ(dll.SetSpiName(0, "img.spi", 1, 0), 0);
  EXPECT_EQ(dll.SpiExit(0, 0, 0, 0), 0);
  std::vector<std::string> lines = reasons.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Tavrospi: SetSpiName(\"unlisted.spi\"): no such file in the plug-in folder", 0), 0u)
      << lines[0];
}

}  // namespace
