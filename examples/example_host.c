/* A small host for Tavrospi.dll in plain C, built against include/tavrospi.h
 * alone. It does what a script does: loads the DLL, scans a plug-in folder,
 * makes a drawing screen (a window, a memory DC holding a DIB section, a
 * colour table), draws one picture with ImageLoad, and lists one archive
 * with SetArcName, GetArcFiles and GetArcStr.
 *
 *   example_host DLL PLUGIN_FOLDER PICTURE ARCHIVE
 *
 * It prints each result, the colour of the screen's pixel at (0, 0) after
 * drawing, and the member names; the exit code is 0 when every call
 * succeeded. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tavrospi.h"

enum { ScreenWidth = 320, ScreenHeight = 240 };

typedef struct Exports {
  TavrospiSpiInitProc SpiInit;
  TavrospiSpiExitProc SpiExit;
  TavrospiImageLoadProc ImageLoad;
  TavrospiSetArcNameProc SetArcName;
  TavrospiGetArcFilesProc GetArcFiles;
  TavrospiGetArcStrProc GetArcStr;
} Exports;

/* Each export by its decorated name, as every host finds it. */
static int FindExports(HMODULE dll, Exports* exports) {
  exports->SpiInit = (TavrospiSpiInitProc)(void*)GetProcAddress(dll, TAVROSPI_NAME_SPIINIT);
  exports->SpiExit = (TavrospiSpiExitProc)(void*)GetProcAddress(dll, TAVROSPI_NAME_SPIEXIT);
  exports->ImageLoad = (TavrospiImageLoadProc)(void*)GetProcAddress(dll, TAVROSPI_NAME_IMAGELOAD);
  exports->SetArcName = (TavrospiSetArcNameProc)(void*)GetProcAddress(dll, TAVROSPI_NAME_SETARCNAME);
  exports->GetArcFiles = (TavrospiGetArcFilesProc)(void*)GetProcAddress(dll, TAVROSPI_NAME_GETARCFILES);
  exports->GetArcStr = (TavrospiGetArcStrProc)(void*)GetProcAddress(dll, TAVROSPI_NAME_GETARCSTR);
  return exports->SpiInit && exports->SpiExit && exports->ImageLoad && exports->SetArcName &&
         exports->GetArcFiles && exports->GetArcStr;
}

/* The host's screen: what the HostScreen record points at. */
typedef struct Screen {
  HWND window;
  HDC memoryDC;
  HBITMAP section;
  HGDIOBJ previousBitmap;
  unsigned char* bits; /* 24-bit top-down rows */
  RGBQUAD colorTable[256];
  HostScreen record;
} Screen;

/* 1 when the screen is made; else 0 with the step that failed in *why. In
 * every case FreeScreen releases what was made. */
static int MakeScreen(Screen* screen, const char** why) {
  WNDCLASSA windowClass;
  BITMAPINFO info;
  void* bits = NULL;

  memset(screen, 0, sizeof *screen);
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(NULL);
  windowClass.lpszClassName = "TavrospiExampleScreen";
  RegisterClassA(&windowClass);
  screen->window = CreateWindowA("TavrospiExampleScreen", "Tavrospi example", WS_OVERLAPPEDWINDOW, 0, 0, ScreenWidth,
                                 ScreenHeight, NULL, NULL, GetModuleHandleA(NULL), NULL);
  if (screen->window == NULL) {
    *why = "no window can be made (a window needs a display: under Wine without one, run with xvfb-run -a)";
    return 0;
  }
  screen->memoryDC = CreateCompatibleDC(NULL);
  if (screen->memoryDC == NULL) {
    *why = "no memory device context can be made";
    return 0;
  }

  memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = ScreenWidth;
  info.bmiHeader.biHeight = -ScreenHeight; /* top-down */
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  screen->section = CreateDIBSection(screen->memoryDC, &info, DIB_RGB_COLORS, &bits, NULL, 0);
  if (screen->section == NULL || bits == NULL) {
    *why = "no DIB section can be made";
    return 0;
  }
  screen->previousBitmap = SelectObject(screen->memoryDC, screen->section);
  screen->bits = (unsigned char*)bits;

  screen->record.paletteMode = 0;
  screen->record.memoryDC = screen->memoryDC;
  screen->record.colorTable = screen->colorTable;
  screen->record.paletteCount = 0;
  screen->record.window = screen->window;
  screen->record.screenMode = 0;
  screen->record.autoRedraw = 1; /* the window is updated after each picture */
  screen->record.viewWidth = ScreenWidth;
  screen->record.viewHeight = ScreenHeight;
  screen->record.drawX = 0;
  screen->record.drawY = 0;
  return 1;
}

static void FreeScreen(Screen* screen) {
  if (screen->record.palette != NULL) { /* the last palette that the DLL made */
    SelectPalette(screen->memoryDC, screen->record.previousPalette, TRUE);
    DeleteObject(screen->record.palette);
  }
  if (screen->previousBitmap != NULL) SelectObject(screen->memoryDC, screen->previousBitmap);
  if (screen->section != NULL) DeleteObject(screen->section);
  if (screen->memoryDC != NULL) DeleteDC(screen->memoryDC);
  if (screen->window != NULL) DestroyWindow(screen->window);
}

/* The archive's members as a script lists them. 0 when every call succeeded. */
static int ListArchive(const Exports* dll, const char* archive) {
  int32_t count = -1, result, longest, units, i;
  HostVariable names;
  char* storage;

  result = dll->SetArcName(0, archive, 0, 0);
  printf("SetArcName = %d\n", (int)result);
  if (result != TAVROSPI_OK) return 1;
  /* count stays -1 when no archive plug-in accepts the file. */
  result = dll->GetArcFiles(&count, "", 0, 0);
  printf("GetArcFiles = %d, count %d\n", (int)result, (int)count);
  if (result > 0 || count < 0) return 1;

  longest = -result;
  units = (longest + 1 + 3) / 4; /* elementLength counts 4-byte units */
  storage = (char*)calloc(count > 0 ? (size_t)count : 1, (size_t)units * 4);
  if (storage == NULL) return 1;
  memset(&names, 0, sizeof names);
  names.elementLength = (int16_t)units;
  names.data = storage;
  result = dll->GetArcStr(&names, "", 0, 0);
  printf("GetArcStr = %d\n", (int)result);
  for (i = 0; result == TAVROSPI_OK && i < count; ++i) printf("  %s\n", storage + (size_t)i * units * 4);
  free(storage);
  return result != TAVROSPI_OK;
}

int main(int argc, char** argv) {
  HMODULE module;
  Exports dll;
  Screen screen;
  PaletteTable palette;
  int32_t result;
  int failed = 0;

  if (argc != 5) {
    fprintf(stderr, "usage: example_host DLL PLUGIN_FOLDER PICTURE ARCHIVE\n");
    return 2;
  }
  module = LoadLibraryA(argv[1]);
  if (module == NULL || !FindExports(module, &dll)) {
    fprintf(stderr, "example_host: cannot load %s or find its exports\n", argv[1]);
    return 3;
  }

  result = dll.SpiInit(0, argv[2], 0, "");
  printf("SpiInit = %d\n", (int)result);
  if (result > 0) failed = 1;

  if (!failed) {
    const char* why = "";
    if (MakeScreen(&screen, &why)) {
      memset(&palette, 0, sizeof palette);
      result = dll.ImageLoad(&screen.record, argv[3], 0, &palette);
      printf("ImageLoad = %d\n", (int)result);
      if (result == TAVROSPI_OK) {
        GdiFlush();
        /* Rows of blue, green, red. */
        printf("pixel 0,0 = %02X%02X%02X\n", screen.bits[2], screen.bits[1], screen.bits[0]);
      } else {
        failed = 1;
      }
    } else {
      fprintf(stderr, "example_host: cannot make a screen: %s (error %lu)\n", why, (unsigned long)GetLastError());
      failed = 1;
    }
    FreeScreen(&screen); /* only a screen that MakeScreen began */
  }

  if (!failed) failed = ListArchive(&dll, argv[4]);

  printf("SpiExit = %d\n", (int)dll.SpiExit(0, 0, 0, 0));
  FreeLibrary(module);
  return failed;
}
