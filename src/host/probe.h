// The directory probe: the size of a file or folder, from the entry's own
// attributes.
#pragma once
#include <cstdint>

// Low 32 bits of the entry's size as a signed value, or -1 when nothing of
// the wanted kind is there. wantFolder 1 asks for a folder (one trailing
// backslash is ignored), 0 for a plain file. A path over 259 bytes, or one
// holding a wildcard, names no single entry and gives -1.
int32_t ProbePath(const char* path, int wantFolder);
inline int32_t ProbeFile(const char* path) { return ProbePath(path, 0); }
