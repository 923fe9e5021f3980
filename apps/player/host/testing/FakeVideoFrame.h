// A BGR24 picture as the SDK hands it to a frame-out listener, with rows
// `lineSize` bytes apart and a known pattern: the pixel at (x, y) is
// (x + 7y, y + 3x, x ^ y) modulo 256, and padding bytes are 0xEE.
#pragma once

#include <cstdint>
#include <vector>

#include "media/api/IRkVideoFrameBuffer.h"

namespace player_host::testing {

class FakeVideoFrame : public IRkVideoFrameBuffer {
 public:
  FakeVideoFrame(int32_t width, int32_t height, int32_t lineSize = 0, int32_t rotation = 0, int64_t ptsMs = 0)
      : width_(width), height_(height), rotation_(rotation), ptsMs_(ptsMs) {
    lineSizes_[0] = lineSize > 0 ? lineSize : 3 * width;
    // A row of pixels more than the rows need, so that a lying line size
    // (rows closer than a row of pixels) still makes a readable picture.
    pixels_.assign(static_cast<size_t>(lineSizes_[0]) * (height > 0 ? height : 0) + 3 * static_cast<size_t>(width),
                   0xEE);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        pixelAt(x, y, pixels_.data() + static_cast<size_t>(y) * lineSizes_[0] + 3 * x);
    planes_[0] = pixels_.data();
  }

  static void pixelAt(int32_t x, int32_t y, uint8_t* out) {
    out[0] = static_cast<uint8_t>(x + 7 * y);
    out[1] = static_cast<uint8_t>(y + 3 * x);
    out[2] = static_cast<uint8_t>(x ^ y);
  }

  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  uint8_t* const* GetData() override { return planes_; }
  const int32_t* GetLineSize() override { return lineSizes_; }
  int32_t GetFormat() override { return format; }
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  int32_t GetRotation() override { return rotation_; }
  int64_t GetPtsMs() override { return ptsMs_; }
  int32_t GetDisplayWidth() override { return width_; }
  int32_t GetDisplayHeight() override { return height_; }
  int32_t GetFrameCallbackArg1() override { return 0; }
  int32_t GetFrameCallbackArg2() override { return 0; }

  void setPtsMs(int64_t pts) { ptsMs_ = pts; }
  const std::vector<uint8_t>& bytes() const { return pixels_; }

  int32_t format = 3;

 private:
  int32_t width_;
  int32_t height_;
  int32_t rotation_;
  int64_t ptsMs_;
  std::vector<uint8_t> pixels_;
  uint8_t* planes_[8] = {};
  int32_t lineSizes_[8] = {};
};

}  // namespace player_host::testing
