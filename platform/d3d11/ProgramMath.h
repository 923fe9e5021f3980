// What the pixel programs compute from their sampled values, shared by the
// per-pixel path (PixelPrograms.cpp) and the rasteriser's fast path so that
// both give the same colours.
#pragma once

#include <algorithm>

#include "platform/d3d11/ShaderPrograms.h"
#include "platform/raster/Taps.h"

namespace platform::d3d11::detail {

inline void yuvFromSamples(const float matrix[4][4], float y, float cb, float cr, float out[4]) {
  for (int r = 0; r < 3; ++r) out[r] = matrix[r][0] * y + matrix[r][1] * cb + matrix[r][2] * cr + matrix[r][3];
  out[3] = 1.0f;
}

inline void colourFilterFromSample(const ColourFilterProgramConstants& k, const float c[4], float out[4]) {
  float d[4];
  for (int r = 0; r < 4; ++r)
    d[r] = c[0] * k.matrix_[r][0] + c[1] * k.matrix_[r][1] + c[2] * k.matrix_[r][2] + c[3] * k.matrix_[r][3];
  const float brightness = raster::floorExact(static_cast<float>(k.brightness_) * 1.28f) / 255.0f;
  for (int i = 0; i < 3; ++i) {
    float x = d[i] + brightness;
    x = (x - 0.5f) * static_cast<float>(k.contrast_) / 100.0f;
    out[i] = std::clamp(raster::floorExact(x * 255.0f) / 255.0f + 0.5f, 0.0f, 1.0f);
  }
  out[3] = d[3];
}

}  // namespace platform::d3d11::detail
