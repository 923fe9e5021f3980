// Encodes premultiplied RGBA 8888 pixels as PNG, JPEG or BMP into an output
// target. Internal to the text renderer.
#pragma once

#include <cstdint>

class IRkTextOutputTarget;

namespace rk_text_image {

bool encodePng(const uint8_t* rgba, int width, int height, IRkTextOutputTarget* target);
// JPEG has no alpha: the premultiplied colour is written, i.e. the picture
// over black. quality 1-100.
bool encodeJpeg(const uint8_t* rgba, int width, int height, int quality, IRkTextOutputTarget* target);
// 32-bit BGRA, bottom-up rows, no compression.
bool encodeBmp(const uint8_t* rgba, int width, int height, IRkTextOutputTarget* target);

}  // namespace rk_text_image
