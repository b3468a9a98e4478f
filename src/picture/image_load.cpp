#include "host/exports.h"
#include "host/results.h"

TAVROSPI_EXPORT ImageLoad(HostScreen*, const char*, int32_t, PaletteTable*) { return ResultFailed; }
