// The nine exports, declared in include/tavrospi.h (the header that hosts
// build against). Each lives in the subsystem that does its work and is
// defined with TAVROSPI_EXPORT; the callee pops its 16 bytes of arguments.
#pragma once
#include <cstdint>

#include "host/host_records.h"

#define TAVROSPI_EXPORT extern "C" int32_t __stdcall
