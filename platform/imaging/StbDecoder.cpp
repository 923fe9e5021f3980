#include <stb_image.h>

#include <climits>

#include "platform/imaging/ImageCodecs.h"

namespace platform::imaging {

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
