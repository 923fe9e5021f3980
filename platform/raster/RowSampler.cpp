#include "platform/raster/RowSampler.h"

namespace platform::raster {

void sampleAcross(const Plane8& plane, const Tap* across, const Tap& down, int count, float* const out[]) {
  const uint8_t* rowA = plane.base + static_cast<size_t>(down.first) * plane.pitch;
  const uint8_t* rowB = plane.base + static_cast<size_t>(down.second) * plane.pitch;
  const uint32_t wy = static_cast<uint32_t>(down.weight), wyA = kTapWeightOne - wy;
  const size_t step = static_cast<size_t>(plane.texelBytes);
  for (int c = 0; c < plane.channels; ++c) {
    float* o = out[c];
    const uint8_t* a = rowA + c;
    const uint8_t* b = rowB + c;
    if (wy == 0) {
      // One row: the integer blend reduces to the two texels across.
      for (int n = 0; n < count; ++n) {
        const Tap& t = across[n];
        const uint32_t wx = static_cast<uint32_t>(t.weight);
        const uint32_t v = (a[t.first * step] * (kTapWeightOne - wx) + a[t.second * step] * wx) * kTapWeightOne;
        o[n] = blended8ToFloat(v);
      }
      continue;
    }
    for (int n = 0; n < count; ++n) {
      const Tap& t = across[n];
      const uint32_t wx = static_cast<uint32_t>(t.weight), wxA = kTapWeightOne - wx;
      const uint32_t top = a[t.first * step] * wxA + a[t.second * step] * wx;
      const uint32_t bottom = b[t.first * step] * wxA + b[t.second * step] * wx;
      o[n] = blended8ToFloat(top * wyA + bottom * wy);
    }
  }
}

void sampleDown(const Plane8& plane, const Tap& across, const Tap* down, int count, float* const out[]) {
  const size_t step = static_cast<size_t>(plane.texelBytes);
  const size_t xa = static_cast<size_t>(across.first) * step, xb = static_cast<size_t>(across.second) * step;
  for (int c = 0; c < plane.channels; ++c) {
    float* o = out[c];
    for (int n = 0; n < count; ++n) {
      const Tap& t = down[n];
      const uint8_t* a = plane.base + static_cast<size_t>(t.first) * plane.pitch + c;
      const uint8_t* b = plane.base + static_cast<size_t>(t.second) * plane.pitch + c;
      o[n] = blended8ToFloat(blend8(a[xa], a[xb], b[xa], b[xb], across, t));
    }
  }
}

bool isTexelRun(const Tap* taps, int count) {
  for (int n = 0; n < count; ++n)
    if (taps[n].weight != 0 || taps[n].first != taps[0].first + n) return false;
  return true;
}

bool unormRoundTripIsExact() {
  static const bool exact = [] {
    for (uint32_t c = 0; c < 256; ++c)
      if (toUnorm8(blended8ToFloat(c * kTapWeightOne * kTapWeightOne)) != c) return false;
    return true;
  }();
  return exact;
}

}  // namespace platform::raster
