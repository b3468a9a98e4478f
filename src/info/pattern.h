// Byte-level text handling of the information query (no Win32).
#pragma once
#include <cstddef>

// Removes every asterisk and full stop from the NUL-terminated text in the
// buffer; the other bytes close up in their order. Reads no further than
// `capacity` bytes and always leaves a NUL within them.
void StripPattern(char* buffer, size_t capacity);
