// Decoding and encoding for the imaging kit: JPEG through libjpeg, PNG through
// libpng, BMP and GIF through stb_image; BMP is written here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/imaging/RgbImage.h"

namespace platform::imaging {

// Decodes `bytes` as `type` (kTypeUnknown: as the first bytes show). Alpha is
// dropped. False with a message in `error` for damaged, unknown or oversized
// pictures (refused before their pixels are allocated).
bool decodeImage(const unsigned char* bytes, size_t size, int type, RgbImage& out, std::string& error);

// The same keeping the alpha of PNG, BMP and GIF pictures (JPEG: opaque).
bool decodeImageRgba(const unsigned char* bytes, size_t size, int type, RgbaImage& out, std::string& error);

// Encodes as BMP, JPEG (quality 95, full colour resolution) or PNG; false for any other type.
bool encodeImage(const RgbImage& image, int type, std::vector<unsigned char>& out);

bool decodeJpeg(const unsigned char* bytes, size_t size, RgbImage& out, std::string& error);
bool encodeJpeg(const RgbImage& image, int quality, std::vector<unsigned char>& out);
bool decodePng(const unsigned char* bytes, size_t size, RgbaImage& out, std::string& error);
bool encodePng(const RgbImage& image, std::vector<unsigned char>& out);
// BMP and GIF (its first frame).
bool decodeWithStb(const unsigned char* bytes, size_t size, RgbaImage& out, std::string& error);

}  // namespace platform::imaging
