#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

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

// A GIF's picture is its logical screen, however little of it the frames
// cover, so the header alone decides the buffers made for it. LZW codes are
// at most 12 bits and one stands for at most 4096 pixels: image data of n
// bytes yields no more than n x 2731 pixels. A logical screen larger than
// the file's image data could ever fill is refused before it is allocated,
// as a PNG whose data cannot hold its header's size is.
constexpr uint64_t kLzwMaxPixelsPerByte = 4096 * 8 / 12 + 1;
// Room for a picture that is mostly background: a small frame on a screen
// this size is always taken.
constexpr uint64_t kGifFreeScreenPixels = 1 << 16;

bool gifDataCanHold(const unsigned char* bytes, size_t size, std::string& error) {
  if (size < 13) return true;  // the decoder names what is missing
  const uint64_t width = le(bytes + 6, 2), height = le(bytes + 8, 2);
  size_t at = 13;
  if (bytes[10] & 0x80) at += 3u << ((bytes[10] & 7) + 1);
  uint64_t imageData = 0;
  // Blocks up to the trailer or the end of the bytes present: extensions
  // (introducer, label, sub-blocks) and images (descriptor, colour table,
  // code size, sub-blocks, whose bytes are counted).
  while (at < size && bytes[at] != 0x3B) {
    bool image = false;
    if (bytes[at] == 0x21) {
      at += 2;
    } else if (bytes[at] == 0x2C) {
      if (at + 10 > size) break;
      const unsigned flags = bytes[at + 9];
      at += 10;
      if (flags & 0x80) at += 3u << ((flags & 7) + 1);
      at += 1;
      image = true;
    } else {
      break;  // the decoder refuses what is not a block
    }
    while (at < size && bytes[at] != 0) {
      const size_t length = bytes[at];
      const size_t present = std::min<size_t>(length, size - at - 1);
      if (image) imageData += present;
      at += 1 + length;
    }
    ++at;
  }
  if (width * height <= kGifFreeScreenPixels || width * height <= imageData * kLzwMaxPixelsPerByte) return true;
  error = "GIF: the image data (" + std::to_string(imageData) + " bytes) cannot hold a " + std::to_string(width) + "x" +
          std::to_string(height) + " picture";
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
  if (size >= 3 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F' && !gifDataCanHold(bytes, size, error))
    return false;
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
