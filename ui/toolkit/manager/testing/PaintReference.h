// The expected picture of a window as steps (fills and one-pixel frames over
// a base picture), compared with a surface by paint_reference.py under numpy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/SurfaceReader.h"
#include "ui/toolkit/manager/PlatformTypes.h"

namespace UiLib::testing {

class PaintReference {
 public:
  PaintReference(int width, int height) : width_(width), height_(height) {}

  // The picture before the steps (rows of BGRA); zero without one.
  PaintReference& base(std::vector<uint8_t> bgra);
  // Colours are BGRA pixels read as one little-endian number: 0xAARRGGBB.
  PaintReference& fill(RECT rect, uint32_t color);
  PaintReference& frame(RECT rect, uint32_t color);

  // "equal", or the script's account of the difference.
  std::string compare(const platform::window::SurfaceSnapshot& surface) const;

 private:
  int width_;
  int height_;
  std::vector<uint8_t> base_;
  std::string steps_;
};

}  // namespace UiLib::testing
