#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/imaging/ImageCodecs.h"

namespace platform::imaging {

namespace {

uint32_t be32(const unsigned char* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// Deflate turns one byte into at most 1032 (a 258-byte match costs two bits
// at best); the pixel rows of a picture need at least width x height x bits
// per pixel. A header that claims more than its image data could ever
// inflate to is refused before a buffer of the claimed size is made.
constexpr uint64_t kDeflateMaxRatio = 1032;

bool pngDataCanHold(const unsigned char* bytes, size_t size, std::string& error) {
  if (size < 33) return true;  // the library names what is missing
  const uint64_t width = be32(bytes + 16), height = be32(bytes + 20);
  const unsigned bitDepth = bytes[24], colourType = bytes[25];
  unsigned channels = 1;
  if (colourType == 2) channels = 3;
  if (colourType == 4) channels = 2;
  if (colourType == 6) channels = 4;
  uint64_t compressed = 0;
  for (size_t at = 8; at + 8 <= size;) {
    const uint64_t length = be32(bytes + at);
    const uint64_t present = std::min<uint64_t>(length, size - at - 8);
    if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0) compressed += present;
    at += 12 + present;
  }
  const uint64_t rawBytes = (width * height * channels * bitDepth) / 8;
  if (rawBytes <= compressed * kDeflateMaxRatio + 1024) return true;
  error = "PNG: the image data (" + std::to_string(compressed) + " bytes) cannot hold a " + std::to_string(width) +
          "x" + std::to_string(height) + " picture";
  return false;
}

}  // namespace

bool decodePng(const unsigned char* bytes, size_t size, RgbaImage& out, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes, size)) {
    error = std::string("PNG: ") + image.message;
    return false;
  }
  if (!sizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    error = "PNG: picture too large";
    return false;
  }
  if (!pngDataCanHold(bytes, size, error)) {
    png_image_free(&image);
    return false;
  }
  // Always with alpha: without it the library would compose over a background.
  image.format = PNG_FORMAT_RGBA;
  out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    error = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return false;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return true;
}

bool encodePng(const RgbImage& image, std::vector<unsigned char>& out) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgb.data(), 0, nullptr)) return false;
  out.resize(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgb.data(), 0, nullptr)) return false;
  out.resize(size);
  return true;
}

}  // namespace platform::imaging
