// The directory probe: the size of a file or folder, from the entry's own
// attributes.
#pragma once
#include <cstdint>

// The entry's whole size (all 64 bits: a file of 4 GiB or more is not
// taken for its low 32 bits), or -1 when nothing of the wanted kind is
// there. wantFolder 1 asks for a folder (one trailing backslash is
// ignored), 0 for a plain file. A path over 259 bytes, or one holding a
// wildcard, names no single entry and gives -1.
int64_t ProbePath(const char* path, int wantFolder);
inline int64_t ProbeFile(const char* path) { return ProbePath(path, 0); }
