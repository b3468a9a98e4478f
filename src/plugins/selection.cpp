/*
 * Exports SetSpiName as a body that reads no argument and answers ResultFailed.
 */
#include "host/exports.h"
#include "host/results.h"

TAVROSPI_EXPORT SetSpiName(int32_t, const char*, int32_t, int32_t) { return ResultFailed; }
