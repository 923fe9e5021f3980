#include <stb_image.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/imaging/ImageCodecs.h"

namespace platform::imaging {

namespace {

uint32_t le(const unsigned char* at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// An uncompressed BMP stores every row: a header that claims more rows than
// the file holds would otherwise decode (the missing pixels read as zeros)
// into a picture far larger than the file. Compressed forms are left to the
// decoder, which refuses the ones it cannot read.
bool bmpPixelsPresent(const unsigned char* bytes, size_t size, std::string& error) {
  if (size < 26) return true;  // the decoder names what is missing
  const uint32_t headerSize = le(bytes + 14, 4);
  int64_t width = 0, height = 0, bitsPerPixel = 0, compression = 0;
  if (headerSize == 12) {
    if (size < 26) return true;
    width = le(bytes + 18, 2);
    height = le(bytes + 20, 2);
    bitsPerPixel = le(bytes + 24, 2);
  } else {
    if (size < 34) return true;
    width = static_cast<int32_t>(le(bytes + 18, 4));
    height = std::llabs(static_cast<int32_t>(le(bytes + 22, 4)));
    bitsPerPixel = le(bytes + 28, 2);
    compression = le(bytes + 30, 4);
  }
  constexpr int64_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
  if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields) return true;
  if (width <= 0 || height <= 0 || bitsPerPixel <= 0 || width > INT32_MAX || height > INT32_MAX) return true;
  const int64_t stride = (width * bitsPerPixel + 31) / 32 * 4;
  // The last row's padding may be left out by some writers.
  const int64_t needed = 14 + int64_t{headerSize} + stride * (height - 1) + (width * bitsPerPixel + 7) / 8;
  if (static_cast<uint64_t>(needed) <= size) return true;
  error = "BMP: the file ends before its pixels (" + std::to_string(needed) + " bytes needed, " + std::to_string(size) +
          " present)";
  return false;
}

}  // namespace

bool decodeWithStb(const unsigned char* bytes, size_t size, RgbaImage& out, std::string& error) {
  if (size > static_cast<size_t>(INT_MAX)) {
    error = "picture file too large";
    return false;
  }
  const int length = static_cast<int>(size);
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes, length, &width, &height, &channels)) {
    error = std::string("cannot read the picture: ") + stbi_failure_reason();
    return false;
  }
  if (!sizeAllowed(width, height)) {
    error = "picture too large";
    return false;
  }
  if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M' && !bmpPixelsPresent(bytes, size, error)) return false;
  unsigned char* pixels = stbi_load_from_memory(bytes, length, &width, &height, &channels, 4);
  if (pixels == nullptr) {
    error = std::string("cannot decode the picture: ") + stbi_failure_reason();
    return false;
  }
  out.width = width;
  out.height = height;
  out.rgba.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
  stbi_image_free(pixels);
  return true;
}

}  // namespace platform::imaging
