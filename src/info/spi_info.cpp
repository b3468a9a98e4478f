#include "host/exports.h"
#include "host/results.h"

TAVROSPI_EXPORT GetSpiInfo(HostVariable*, int32_t, int32_t, char*) { return ResultFailed; }
