#include "host/exports.h"
#include "host/results.h"

TAVROSPI_EXPORT SetArcName(int32_t, const char*, int32_t, int32_t) { return ResultFailed; }
TAVROSPI_EXPORT GetArcFiles(int32_t*, const char*, int32_t, int32_t) { return ResultFailed; }
TAVROSPI_EXPORT GetArcStr(HostVariable*, const char*, int32_t, int32_t) { return ResultFailed; }
