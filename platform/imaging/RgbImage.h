// A decoded picture in the codecs' working form: top-down RGB rows, 3 bytes a
// pixel, no padding.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::imaging {

// Pictures above this many pixels are refused before their pixels are
// allocated.
inline constexpr long long kMaxPixels = 100LL * 1000 * 1000;

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// The same with a fourth byte per pixel, the alpha (255 opaque).
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// True for a size the kit may hold: both sides at least 1, at most kMaxPixels.
bool sizeAllowed(long long width, long long height);

}  // namespace platform::imaging
