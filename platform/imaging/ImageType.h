// Type codes of the imaging kit: what Decode expects and Save writes.
#pragma once

#include <cstddef>

namespace platform::imaging {

inline constexpr int kTypeUnknown = 0;  // Decode: detect from the first bytes
inline constexpr int kTypeBmp = 1;
inline constexpr int kTypeGif = 2;
inline constexpr int kTypeJpeg = 3;
inline constexpr int kTypePng = 4;

// The type the first bytes show (BMP, GIF, JPEG or PNG), else kTypeUnknown.
int detectImageType(const unsigned char* bytes, size_t size);

}  // namespace platform::imaging
