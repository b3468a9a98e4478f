// The nine exports. Each takes four 32-bit slots and answers one signed
// 32-bit result (see results.h); the callee pops its 16 bytes of arguments.
// Slots named "ignored" are never read. Each export lives in the subsystem
// that does its work.
#pragma once
#include <cstdint>

#include "host/host_records.h"

#define TAVROSPI_EXPORT extern "C" int32_t __stdcall

TAVROSPI_EXPORT SpiInit(int32_t ignored1, const char* pluginFolder, int32_t ignored3, const char* packLocator);
TAVROSPI_EXPORT SpiExit(int32_t ignored1, int32_t ignored2, int32_t ignored3, int32_t ignored4);
TAVROSPI_EXPORT SetSpiName(int32_t ignored1, const char* pluginName, int32_t mode, int32_t ignored4);
TAVROSPI_EXPORT ImageLoad(HostScreen* screen, const char* fileName, int32_t ignored3, PaletteTable* table);
TAVROSPI_EXPORT SetArcName(int32_t ignored1, const char* archiveName, int32_t ignored3, int32_t ignored4);
TAVROSPI_EXPORT GetArcFiles(int32_t* memberCount, const char* archiveName, int32_t ignored3, int32_t ignored4);
TAVROSPI_EXPORT GetArcStr(HostVariable* names, const char* archiveName, int32_t ignored3, int32_t ignored4);
TAVROSPI_EXPORT ArcImageLoad(HostScreen* screen, const char* memberName, int32_t ignored3, PaletteTable* table);
TAVROSPI_EXPORT GetSpiInfo(HostVariable* text, int32_t mode, int32_t typeIndex, char* patternBuffer);
