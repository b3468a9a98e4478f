// The few Win32 declarations that the shipped plug-ins' entry points use,
// for the native fuzz build: local memory on malloc, text conversions as
// UTF-8 (the "ANSI code page" reports 932, so libarchive reads unflagged
// names as CP932 through iconv), and files on POSIX descriptors, mapped
// with mmap. Not Windows: enough to run the plug-ins' own code.
#pragma once
#include <cstddef>
#include <cstdint>

#define WINAPI
#define __stdcall
#define __declspec(x)

using BOOL = int;
using BYTE = unsigned char;
using UINT = unsigned int;
using DWORD = uint32_t;
using LONG = int32_t;
using WCHAR = wchar_t;
using LPVOID = void*;
using HANDLE = void*;
using HLOCAL = void*;
using HMODULE = struct ShimModule*;
using HINSTANCE = HMODULE;
using HPALETTE = struct ShimPalette*;
using HWND = struct ShimWindow*;
using HDC = struct ShimDc*;
union LARGE_INTEGER {
  int64_t QuadPart;
};
struct CPINFOEXW {
  UINT MaxCharSize;
  BYTE DefaultChar[2];
  BYTE LeadByte[12];
  WCHAR UnicodeDefaultChar;
  UINT CodePage;
  WCHAR CodePageName[260];
};

struct CPINFO {
  UINT MaxCharSize;
  BYTE DefaultChar[2];
  BYTE LeadByte[12];
};
// The fuzz target calls the plug-in on one thread: the lock does nothing.
struct SRWLOCK {
  void* state;
};
#define SRWLOCK_INIT {nullptr}

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(~static_cast<uintptr_t>(0)))
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LMEM_LOCKCOUNT 0x00FF
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define MB_ERR_INVALID_CHARS 0x00000008
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 1
#define FILE_SHARE_WRITE 2
#define OPEN_EXISTING 3
#define CREATE_ALWAYS 2
#define FILE_ATTRIBUTE_NORMAL 0x80
#define PAGE_READONLY 0x02
#define FILE_MAP_READ 0x0004
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define DLL_PROCESS_DETACH 0
#define DLL_THREAD_DETACH 3

HLOCAL LocalAlloc(UINT flags, size_t bytes);
HLOCAL LocalReAlloc(HLOCAL block, size_t bytes, UINT flags);
void* LocalLock(HLOCAL block);
BOOL LocalUnlock(HLOCAL block);
HLOCAL LocalFree(HLOCAL block);
UINT LocalFlags(HLOCAL block);
size_t LocalSize(HLOCAL block);

UINT GetACP();
UINT GetOEMCP();
BOOL GetCPInfo(UINT codePage, CPINFO* info);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte);
DWORD GetCurrentThreadId();
// Per-thread slots and the last-error code, on POSIX thread keys.
constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFF;
DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
void* TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, void* value);
DWORD GetLastError();
void SetLastError(DWORD code);
void AcquireSRWLockExclusive(SRWLOCK* lock);
void ReleaseSRWLockExclusive(SRWLOCK* lock);
BOOL GetCPInfoExW(UINT codePage, DWORD flags, CPINFOEXW* info);
BOOL IsDBCSLeadByte(BYTE byte);
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int bytes, WCHAR* wide, int wideCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int wideCount, char* text, int bytes,
                        const char* defaultChar, BOOL* usedDefault);
int CompareStringOrdinal(const WCHAR* a, int aLength, const WCHAR* b, int bLength, BOOL ignoreCase);

HANDLE CreateFileA(const char* name, DWORD access, DWORD share, void* security, DWORD creation, DWORD attributes,
                   HANDLE model);
BOOL CloseHandle(HANDLE handle);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
HANDLE CreateFileMappingA(HANDLE file, void* security, DWORD protect, DWORD high, DWORD low, const char* name);
void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD high, DWORD low, size_t bytes);
BOOL UnmapViewOfFile(const void* view);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* position, DWORD method);
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytes, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytes, DWORD* written, void* overlapped);
BOOL DeleteFileA(const char* name);

// Named by common/owners.h; never called by the plug-in.
BOOL FreeLibrary(HMODULE module);
BOOL FindClose(HANDLE find);
BOOL DeleteObject(void* object);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
