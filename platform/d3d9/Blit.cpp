// Rectangle copies with scaling and YUV-to-RGB conversion (StretchRect and
// the video processor share them).
#include <algorithm>
#include <cmath>

#include "platform/d3d9/Objects.h"

namespace platform::d3d9::detail {
namespace {

// A plane of samples in the 8-bit scale (P010 keeps its fraction).
struct Plane {
  const uint8_t* bits;
  // Bytes from one row to the next, also for 16-bit samples.
  size_t pitch;
  // Counted in samples of this plane, so chroma planes are about half the luma size.
  int width, height;
  int step;       // samples between neighbours (2 for interleaved chroma)
  int offset;     // first sample of this component
  bool sixteen;   // P010: 16-bit little-endian words, value in the top bits
  // Coordinates outside the plane repeat its edge sample. The limit is the whole plane and not the
  // source rectangle, so filtering at a rectangle's border can pick up pixels just outside it.
  float at(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    const size_t i = static_cast<size_t>(x) * step + offset;
    const uint8_t* row = bits + static_cast<size_t>(y) * pitch;
    if (!sixteen) return row[i];
    const uint16_t w = static_cast<uint16_t>(row[i * 2] | row[i * 2 + 1] << 8);
    // Dividing by 256 brings the word to the 8-bit scale: 0x8040 becomes 128.25.
    return static_cast<float>(w) / 256.0f;
  }
  // Whole coordinates are sample centres. With linear filtering, 2.25 mixes three quarters of
  // sample 2 with one quarter of sample 3; at -0.25 both neighbours clamp to sample 0.
  float sample(float x, float y, bool linear) const {
    if (!linear) return at(static_cast<int>(std::floor(x + 0.5f)), static_cast<int>(std::floor(y + 0.5f)));
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float ax = x - x0, ay = y - y0;
    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * ax;
    const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * ax;
    return top + (bottom - top) * ay;
  }
};

// Rounds halves up and clamps before the cast, since converting an out-of-range float to uint8_t
// is undefined.
uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5f), 0.0f, 255.0f)); }

}  // namespace

// Rows give R, G and B; columns weigh Y, U and V and add an offset that already contains the 16
// and 128 biases. For red, -(16 * 1.164384 + 128 * 1.596027) = -222.9216, so Y 16 with neutral
// chroma gives 0 and Y 235 gives 255.
const YuvMatrix& bt601Matrix() {
  static const YuvMatrix m{{{1.164384f, 0.0f, 1.596027f, -222.9216f},
                            {1.164384f, -0.391762f, -0.812968f, 135.5753f},
                            {1.164384f, 2.017232f, 0.0f, -276.8358f}}};
  return m;
}

// Same layout and value range as bt601Matrix, with different chroma weights.
const YuvMatrix& bt709Matrix() {
  static const YuvMatrix m{{{1.164384f, 0.0f, 1.792741f, -248.1010f},
                            {1.164384f, -0.213249f, -0.532909f, 76.8781f},
                            {1.164384f, 2.112402f, 0.0f, -289.0176f}}};
  return m;
}

// The destination rectangle must lie inside dest, which needs 4 bytes per pixel, as nothing is
// clipped here. An empty one writes nothing. The matrix matters only for YUV sources.
void blit(const SurfaceImpl& source, const RECT& sr, SurfaceImpl& dest, const RECT& dr, D3DTEXTUREFILTERTYPE filter,
          const YuvMatrix& matrix) {
  // Every other filter value falls back to the nearest sample.
  const bool linear = filter == D3DTEXF_LINEAR;
  const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  const float scaleX = static_cast<float>(sw) / dw, scaleY = static_cast<float>(sh) / dh;
  const bool yuv = isYuvSurfaceFormat(source.format());
  const bool sixteen = source.format() == D3DFMT_P010;
  const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
  Plane planes[4];
  if (yuv) {
    // The interleaved chroma rows follow directly after the last luma row.
    const uint8_t* chroma = source.bits() + static_cast<size_t>(source.pitch()) * source.height();
    // Rounded up so that an odd last column or row keeps its chroma: width 5 has 3 samples.
    const int cw = (W + 1) / 2, ch = (H + 1) / 2;
    planes[0] = Plane{source.bits(), source.pitch(), W, H, 1, 0, sixteen};
    planes[1] = Plane{chroma, source.pitch(), cw, ch, 2, 0, sixteen};
    planes[2] = Plane{chroma, source.pitch(), cw, ch, 2, 1, sixteen};
  } else {
    // B, G, R, A bytes.
    for (int i = 0; i < 4; ++i) planes[i] = Plane{source.bits(), source.pitch(), W, H, 4, i, false};
  }
  const bool destAlpha = dest.format() == D3DFMT_A8R8G8B8;
  for (int y = 0; y < dh; ++y) {
    uint8_t* row = dest.bits() + static_cast<size_t>(dr.top + y) * dest.pitch();
    // Maps pixel centres to pixel centres. At equal size row 0 lands exactly on source row 0; when
    // halving, it lands on 0.5, midway between rows 0 and 1.
    const float sy = sr.top + (y + 0.5f) * scaleY - 0.5f;
    for (int x = 0; x < dw; ++x) {
      const float sx = sr.left + (x + 0.5f) * scaleX - 0.5f;
      uint8_t* p = row + static_cast<size_t>(dr.left + x) * 4;
      if (yuv) {
        const float Y = planes[0].sample(sx, sy, linear);
        // Chroma sits at the centre of each 2 x 2 block of luma samples.
        const float cx = (sx + 0.5f) * 0.5f - 0.5f, cy = (sy + 0.5f) * 0.5f - 0.5f;
        const float U = planes[1].sample(cx, cy, linear), V = planes[2].sample(cx, cy, linear);
        float rgb[3];
        for (int r = 0; r < 3; ++r) rgb[r] = matrix.m[r][0] * Y + matrix.m[r][1] * U + matrix.m[r][2] * V + matrix.m[r][3];
        // Matrix rows run R, G, B while the pixel's bytes run B, G, R, hence the reversed order.
        p[0] = toByte(rgb[2]);
        p[1] = toByte(rgb[1]);
        p[2] = toByte(rgb[0]);
        p[3] = 0xFF;
      } else {
        for (int i = 0; i < 3; ++i) p[i] = toByte(planes[i].sample(sx, sy, linear));
        p[3] = source.format() == D3DFMT_A8R8G8B8 ? toByte(planes[3].sample(sx, sy, linear)) : 0xFF;
      }
      // Source alpha survives only if both surfaces are A8R8G8B8; otherwise the pixel becomes
      // opaque.
      if (!destAlpha) p[3] = 0xFF;
    }
  }
}

}  // namespace platform::d3d9::detail
