/*
 * Picks a codec by type code, converts between RGB and RGBA pixels, and writes BMP itself. Both
 * decoding functions look at the first bytes when the type is unknown. For RGB output a JPEG is
 * decoded directly, while the other types go through RGBA and lose their alpha afterwards. The
 * size limit defined here is shared with the JPEG reader and the bitmap class.
 */
#include "platform/imaging/ImageCodecs.h"

#include <cstring>

#include "platform/imaging/ImageType.h"

namespace platform::imaging {

namespace {

// Shifting makes the output little-endian on any host: 40 in 4 bytes becomes 40, 0, 0, 0. At most
// 4 bytes may be asked for, as a 32-bit value cannot be shifted by 32.
void putLe(std::vector<unsigned char>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// 24-bit bottom-up BMP with its 14-byte file header.
bool encodeBmp(const RgbImage& image, std::vector<unsigned char>& out) {
  // Rows are padded to a multiple of 4 bytes: width 5 needs 15, and (15 + 3) & ~3 gives 16.
  const uint32_t stride = (static_cast<uint32_t>(image.width) * 3 + 3) & ~3u;
  const uint32_t imageSize = stride * static_cast<uint32_t>(image.height);
  out.clear();
  out.reserve(54 + imageSize);
  out.push_back('B');
  out.push_back('M');
  putLe(out, 54 + imageSize, 4);
  putLe(out, 0, 4);
  // Pixels begin after both headers, 14 + 40 = 54 bytes in.
  putLe(out, 54, 4);
  putLe(out, 40, 4);
  putLe(out, static_cast<uint32_t>(image.width), 4);
  // A positive height declares the rows bottom-up, so it must agree with the loop below, which
  // starts at the last row.
  putLe(out, static_cast<uint32_t>(image.height), 4);
  putLe(out, 1, 2);
  putLe(out, 24, 2);
  putLe(out, 0, 4);
  putLe(out, imageSize, 4);
  out.insert(out.end(), 16, 0);  // resolution and palette counts
  for (int y = image.height - 1; y >= 0; --y) {
    const uint8_t* row = &image.rgb[static_cast<size_t>(y) * image.width * 3];
    for (int x = 0; x < image.width; ++x) {
      // BMP stores blue first, so the three channels are written in reverse.
      out.push_back(row[x * 3 + 2]);
      out.push_back(row[x * 3 + 1]);
      out.push_back(row[x * 3]);
    }
    for (uint32_t pad = static_cast<uint32_t>(image.width) * 3; pad < stride; ++pad) out.push_back(0);
  }
  return true;
}

}  // namespace

bool sizeAllowed(long long width, long long height) {
  // Each side is bounded before the product is formed, so extreme widths and heights are refused
  // without overflowing the multiplication.
  return width >= 1 && height >= 1 && width <= kMaxPixels && height <= kMaxPixels && width * height <= kMaxPixels;
}

// Every comparison is guarded by its own size test, so short or empty input falls through to
// kTypeUnknown without a read past the end.
int detectImageType(const unsigned char* bytes, size_t size) {
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (size >= 8 && std::memcmp(bytes, kPng, 8) == 0) return kTypePng;
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return kTypeJpeg;
  if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return kTypeBmp;
  if (size >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0)) return kTypeGif;
  return kTypeUnknown;
}

bool decodeImageRgba(const unsigned char* bytes, size_t size, int type, RgbaImage& out, std::string& error) {
  if (type == kTypeUnknown) type = detectImageType(bytes, size);
  switch (type) {
    case kTypeJpeg: {
      RgbImage rgb;
      if (!decodeJpeg(bytes, size, rgb, error)) return false;
      out.width = rgb.width;
      out.height = rgb.height;
      // Filling with 255 sets the alpha in advance; the loop then overwrites only the three colour
      // bytes of each pixel. Two pixels grow from 6 bytes to 8.
      out.rgba.assign(rgb.rgb.size() / 3 * 4, 255);
      for (size_t i = 0, n = rgb.rgb.size() / 3; i < n; ++i) std::memcpy(&out.rgba[i * 4], &rgb.rgb[i * 3], 3);
      return true;
    }
    case kTypePng: return decodePng(bytes, size, out, error);
    case kTypeBmp:
    case kTypeGif: return decodeWithStb(bytes, size, out, error);
    // A type still unknown after detection ends here, as does a code outside the list.
    default: error = "unknown picture type"; return false;
  }
}

bool decodeImage(const unsigned char* bytes, size_t size, int type, RgbImage& out, std::string& error) {
  // Detection has to come before the JPEG test, or a detected JPEG would take the longer way
  // through RGBA.
  if (type == kTypeUnknown) type = detectImageType(bytes, size);
  if (type == kTypeJpeg) return decodeJpeg(bytes, size, out, error);
  // The kit keeps no alpha: it is dropped, not composed.
  RgbaImage rgba;
  if (!decodeImageRgba(bytes, size, type, rgba, error)) return false;
  out.width = rgba.width;
  out.height = rgba.height;
  out.rgb.resize(rgba.rgba.size() / 4 * 3);
  // Copies the first three bytes of each group of four, leaving the alpha byte behind.
  for (size_t i = 0, n = rgba.rgba.size() / 4; i < n; ++i) std::memcpy(&out.rgb[i * 3], &rgba.rgba[i * 4], 3);
  return true;
}

bool encodeImage(const RgbImage& image, int type, std::vector<unsigned char>& out) {
  switch (type) {
    case kTypeBmp: return encodeBmp(image, out);
    case kTypeJpeg: return encodeJpeg(image, 95, out);
    case kTypePng: return encodePng(image, out);
    default: return false;
  }
}

}  // namespace platform::imaging
