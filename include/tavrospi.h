/* Tavrospi.dll: what a host needs to call it.
 *
 * Tavrospi.dll is a 32-bit (x86) Windows DLL. It exports nine functions by
 * their decorated __stdcall names, "_SpiInit@16" and so on (TAVROSPI_NAME_*
 * below), at ordinals 1 to 9. Each takes four 32-bit argument slots and
 * returns one signed 32-bit result; the callee pops the 16 bytes. A script
 * language declares them as four 32-bit integers or pointers each; a C or
 * C++ host loads the DLL with LoadLibraryA and finds each export with
 * GetProcAddress under its decorated name, through the Tavrospi*Proc types.
 *
 * The records that a host passes (a screen, a string variable, a palette
 * table) are laid out below at their byte offsets, which are checked at
 * compile time. Fields named hostOwned* are never read or written.
 *
 * This header is plain C (C99 or C++), and the DLL itself is built from it.
 */
#ifndef TAVROSPI_H
#define TAVROSPI_H

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results --------------------------------------------------------- */
/* 0 is success. A positive result is an error; a negative result -v is a
 * success that carries the status v (SpiInit: which kinds of plug-in were
 * found; GetArcFiles: the longest member name's length), and -1 from
 * ImageLoad, ArcImageLoad, GetArcStr and SetSpiName (mode 1) says that no
 * plug-in accepts the file or name. Why a call gave 7, 12 or 13 is written
 * as one line to the Windows debug output and, when the environment
 * variable TAVROSPI_TRACE names a file, appended to that file. */
enum {
  TAVROSPI_OK = 0,
  TAVROSPI_NO_MEMORY = 7,   /* the memory block for a file cannot be had or locked */
  TAVROSPI_FAILED = 12,     /* a plug-in, folder or file cannot be used, or a plug-in call fails */
  TAVROSPI_NO_FILE = 13,    /* the named file is neither in the data pack nor on disk */
  TAVROSPI_NOT_ACCEPTED = -1 /* no plug-in accepts the file (a status, not an error) */
};

/* SpiInit's status bits: -(found) where found is the sum of these. */
enum {
  TAVROSPI_FOUND_IMAGE_PLUGINS = 1,
  TAVROSPI_FOUND_ARCHIVE_PLUGINS = 2
};

/* ---- Host records ---------------------------------------------------- */

/* A drawing screen (slot 1 of ImageLoad and ArcImageLoad), 116 bytes. */
typedef struct HostScreen {
  uint8_t hostOwned0[12];
  int32_t paletteMode;      /* 12: nonzero: pixels are indexed through colorTable */
  HDC memoryDC;             /* 16: the off-screen picture that pictures are drawn into */
  uint8_t hostOwned20[16];
  RGBQUAD* colorTable;      /* 36: colour table, entries blue, green, red, 0 */
  HPALETTE palette;         /* 40: the screen's logical palette, 0 when none */
  HPALETTE previousPalette; /* 44: what memoryDC held before palette was selected */
  int32_t paletteCount;     /* 48: palette entries in use */
  HWND window;              /* 52: the screen's window; 0: none (only memoryDC is drawn) */
  uint8_t hostOwned56[12];
  int32_t screenMode;       /* 68: 2: nothing is copied to the window */
  uint8_t hostOwned72[6];
  int16_t autoRedraw;       /* 78: nonzero: the window is updated right after drawing */
  int32_t viewWidth;        /* 80: size of the area copied to the window */
  int32_t viewHeight;       /* 84 */
  uint8_t hostOwned88[4];
  int32_t viewX;            /* 92: start of that area in the picture */
  int32_t viewY;            /* 96 */
  uint8_t hostOwned100[8];
  int32_t drawX;            /* 108: where a loaded picture's top-left corner goes */
  int32_t drawY;            /* 112 */
} HostScreen;

/* A script variable of strings (slot 1 of GetArcStr and GetSpiInfo). The DLL
 * sets valueType to 2 and writes element i at data + i * elementLength * 4,
 * each a NUL-terminated string cut to elementLength * 4 bytes. */
typedef struct HostVariable {
  uint16_t valueType;       /* 0: kind code; the DLL writes TAVROSPI_VALUE_STRING */
  uint8_t hostOwned2[4];
  int16_t elementLength;    /* 6: one element's length in 4-byte units */
  uint8_t hostOwned8[8];
  char* data;               /* 16: the variable's storage */
} HostVariable;

enum { TAVROSPI_VALUE_STRING = 2 };

/* 256 entries of red, green, blue (slot 4 of ImageLoad and ArcImageLoad):
 * filled with a picture's colours when it has at most 8 bits per pixel. */
typedef struct PaletteEntryRgb {
  uint8_t red, green, blue;
} PaletteEntryRgb;
typedef struct PaletteTable {
  PaletteEntryRgb entries[256];
} PaletteTable;

#if defined(__cplusplus)
#define TAVROSPI_LAYOUT_CHECK(condition, what) static_assert(condition, what)
#else
#define TAVROSPI_LAYOUT_CHECK(condition, what) _Static_assert(condition, what)
#endif
TAVROSPI_LAYOUT_CHECK(sizeof(void*) == 4, "Tavrospi.dll is a 32-bit DLL: build the host for x86");
TAVROSPI_LAYOUT_CHECK(offsetof(HostScreen, paletteMode) == 12, "host layout");
TAVROSPI_LAYOUT_CHECK(offsetof(HostScreen, memoryDC) == 16, "host layout");
TAVROSPI_LAYOUT_CHECK(offsetof(HostScreen, colorTable) == 36, "host layout");
TAVROSPI_LAYOUT_CHECK(offsetof(HostScreen, palette) == 40, "host layout");
TAVROSPI_LAYOUT_CHECK(offsetof(HostScreen, previousPalette) == 44, "host layout");
TAVROSPI_LAYOUT_CHECK(offsetof(HostScreen, paletteCount) == 48, "host layout");
TAVROSPI_LAYOUT_CHECK(offsetof(HostScreen, window) == 52, "host layout");
TAVROSPI_LAYOUT_CHECK(offsetof(HostScreen, screenMode) == 68, "host layout");
TAVROSPI_LAYOUT_CHECK(offsetof(HostScreen, autoRedraw) == 78, "host layout");
TAVROSPI_LAYOUT_CHECK(offsetof(HostScreen, viewWidth) == 80, "host layout");
TAVROSPI_LAYOUT_CHECK(offsetof(HostScreen, viewHeight) == 84, "host layout");
TAVROSPI_LAYOUT_CHECK(offsetof(HostScreen, viewX) == 92, "host layout");
TAVROSPI_LAYOUT_CHECK(offsetof(HostScreen, viewY) == 96, "host layout");
TAVROSPI_LAYOUT_CHECK(offsetof(HostScreen, drawX) == 108, "host layout");
TAVROSPI_LAYOUT_CHECK(offsetof(HostScreen, drawY) == 112, "host layout");
TAVROSPI_LAYOUT_CHECK(sizeof(HostScreen) == 116, "host layout");
TAVROSPI_LAYOUT_CHECK(offsetof(HostVariable, elementLength) == 6, "host layout");
TAVROSPI_LAYOUT_CHECK(offsetof(HostVariable, data) == 16, "host layout");
TAVROSPI_LAYOUT_CHECK(sizeof(PaletteTable) == 768, "host layout");

/* ---- The nine exports ------------------------------------------------ */
/* Slots named ignored* are never read: pass 0. */

/* Scans pluginFolder for *.spi plug-ins and holds packLocator ("path,offset",
 * or null for none). Returns 0 (no plug-in found), -(found kinds), or 12. */
int32_t __stdcall SpiInit(int32_t ignored1, const char* pluginFolder, int32_t ignored3, const char* packLocator);
/* Releases what SpiInit holds. Returns 0. */
int32_t __stdcall SpiExit(int32_t ignored1, int32_t ignored2, int32_t ignored3, int32_t ignored4);
/* Chooses the image plug-in for every picture load (mode 0: any file of the
 * plug-in folder; mode 1: a listed image plug-in, else -1); a null or empty
 * name chooses none. Returns 0, -1 or 12. */
int32_t __stdcall SetSpiName(int32_t ignored1, const char* pluginName, int32_t mode, int32_t ignored4);
/* Draws fileName onto screen at its drawing position. Returns 0, -1, 7, 12 or 13. */
int32_t __stdcall ImageLoad(HostScreen* screen, const char* fileName, int32_t ignored3, PaletteTable* table);
/* Makes archiveName the current archive for ArcImageLoad. Returns 0 or 13. */
int32_t __stdcall SetArcName(int32_t ignored1, const char* archiveName, int32_t ignored3, int32_t ignored4);
/* Writes the archive's member count into *memberCount and returns -(the
 * longest member name's length), or 0 with the count unwritten when no
 * plug-in accepts the archive, or 7, 12, 13. */
int32_t __stdcall GetArcFiles(int32_t* memberCount, const char* archiveName, int32_t ignored3, int32_t ignored4);
/* Writes the archive's member names into the string variable, one element
 * each. Returns 0, -1, 7, 12 or 13. */
int32_t __stdcall GetArcStr(HostVariable* names, const char* archiveName, int32_t ignored3, int32_t ignored4);
/* Draws member memberName of the current archive onto screen. Returns 0,
 * -1, 7, 12 or 13. */
int32_t __stdcall ArcImageLoad(HostScreen* screen, const char* memberName, int32_t ignored3, PaletteTable* table);
/* Reads the chosen image plug-in's texts into the string variable: mode 0 its
 * file name, 1 its description, 2 and 3 the description of format typeIndex
 * (from 0) and its file pattern into patternBuffer (at least 127 bytes):
 * mode 2 as the plug-in gives it ("*.bmp;*.dib"), mode 3 without asterisks
 * and full stops ("bmp;dib"). Returns 0 or 12. */
int32_t __stdcall GetSpiInfo(HostVariable* text, int32_t mode, int32_t typeIndex, char* patternBuffer);

/* The same exports as a host finds them with GetProcAddress. */
typedef int32_t(__stdcall* TavrospiSpiInitProc)(int32_t, const char*, int32_t, const char*);
typedef int32_t(__stdcall* TavrospiSpiExitProc)(int32_t, int32_t, int32_t, int32_t);
typedef int32_t(__stdcall* TavrospiSetSpiNameProc)(int32_t, const char*, int32_t, int32_t);
typedef int32_t(__stdcall* TavrospiImageLoadProc)(HostScreen*, const char*, int32_t, PaletteTable*);
typedef int32_t(__stdcall* TavrospiSetArcNameProc)(int32_t, const char*, int32_t, int32_t);
typedef int32_t(__stdcall* TavrospiGetArcFilesProc)(int32_t*, const char*, int32_t, int32_t);
typedef int32_t(__stdcall* TavrospiGetArcStrProc)(HostVariable*, const char*, int32_t, int32_t);
typedef int32_t(__stdcall* TavrospiArcImageLoadProc)(HostScreen*, const char*, int32_t, PaletteTable*);
typedef int32_t(__stdcall* TavrospiGetSpiInfoProc)(HostVariable*, int32_t, int32_t, char*);

#define TAVROSPI_NAME_SPIINIT "_SpiInit@16"
#define TAVROSPI_NAME_SPIEXIT "_SpiExit@16"
#define TAVROSPI_NAME_SETSPINAME "_SetSpiName@16"
#define TAVROSPI_NAME_IMAGELOAD "_ImageLoad@16"
#define TAVROSPI_NAME_SETARCNAME "_SetArcName@16"
#define TAVROSPI_NAME_GETARCFILES "_GetArcFiles@16"
#define TAVROSPI_NAME_GETARCSTR "_GetArcStr@16"
#define TAVROSPI_NAME_ARCIMAGELOAD "_ArcImageLoad@16"
#define TAVROSPI_NAME_GETSPIINFO "_GetSpiInfo@16"

#ifdef __cplusplus
}
#endif
#endif /* TAVROSPI_H */
