// Extracting one ZIP member's data with zlib, with no Win32 call.
#pragma once
#include <cstdint>
#include <vector>

#include "axtavzip/zip_directory.h"

namespace zip {

// Stored and deflated members; Unsupported for other methods and for
// encrypted members. When the sizes and CRC are known the result must match
// them exactly; otherwise a deflated stream must end within the data.
Status Extract(const LocalMember& member, std::vector<uint8_t>& out);

}  // namespace zip
