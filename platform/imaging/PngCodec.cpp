#include <png.h>

#include <cstring>

#include "platform/imaging/ImageCodecs.h"

namespace platform::imaging {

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
