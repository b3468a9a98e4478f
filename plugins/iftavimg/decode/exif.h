// The orientation tag of an EXIF block (a JPEG's APP1 segment).
#pragma once
#include <cstddef>
#include <cstdint>

namespace picture {

// The segment's bytes after its length field ("Exif\0\0", then a TIFF
// header and its first directory): the orientation 1 to 8 that its first
// directory gives, 0 when there is none or the block is not EXIF.
int ExifOrientation(const uint8_t* segment, size_t length);

}  // namespace picture
