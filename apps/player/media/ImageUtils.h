// Rendering a GDI+ picture into 32-bit pixels for the scan of an image file.
#pragma once

#include <cstdint>

#include "apps/player/media/MediaLog.h"
#include "platform/gdiplus/Gdiplus.h"

namespace player_media {

// Draws the whole picture into width x height top-down B, G, R, x pixels
// (width x height x 4 bytes at `out`). False, with a log line, when it could
// not; `out` is then not to be used.
bool getImagePixels(const platform::gdiplus::Image& image, uint8_t* out, int width, int height, MediaLog& log);

}  // namespace player_media
