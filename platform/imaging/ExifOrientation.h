// The orientation tag (0x0112) of a JPEG's EXIF block.
#pragma once

#include <cstddef>

namespace platform::imaging {

// 1 to 8 as stored; 0 when the bytes hold no JPEG, no EXIF block or no valid
// tag. Every offset is checked against `size`: damaged blocks read as none.
int readExifOrientation(const unsigned char* jpeg, size_t size);

}  // namespace platform::imaging
