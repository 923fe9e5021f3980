// Where a sampler reads along one axis, shared by the per-pixel paths and the
// row tables of the stand-ins' rasterisers so that both give the same texels
// and weights.
//
// Linear filtering blends two neighbouring texels with a weight quantised to
// 1/256, as graphics hardware does (8 bits of sub-texel precision): a sample
// within half a step of a texel centre reads that texel alone, and on 8-bit
// data the blend is exact integer arithmetic.
#pragma once

#include <cstdint>

namespace platform::raster {

enum class Addressing : uint8_t { Clamp, Wrap };

inline constexpr int kTapWeightBits = 8;
inline constexpr int kTapWeightOne = 1 << kTapWeightBits;

// Texel `first` with weight (256 - weight) / 256, texel `second` with
// weight / 256.
struct Tap {
  int32_t first = 0;
  int32_t second = 0;
  int32_t weight = 0;

  bool operator==(const Tap&) const = default;
};

// floor() for floats whose floor fits an int.
inline int floorToInt(float f) {
  const int i = static_cast<int>(f);
  return f < static_cast<float>(i) ? i - 1 : i;
}

// Coordinates far outside the texture (or not numbers) would overflow the
// texel index; they are pinned to a range where addressing still gives the
// same texel.
inline float pinTexelCoordinate(float f, int size) {
  const float limit = 4.0f * static_cast<float>(size) + 4.0f;
  if (!(f > -limit)) return -limit;
  return f < limit ? f : limit;
}

inline int addressTexel(int i, int size, Addressing mode) {
  if (mode == Addressing::Wrap) {
    const int m = i % size;
    return m < 0 ? m + size : m;
  }
  return i < 0 ? 0 : (i >= size ? size - 1 : i);
}

// `coordinate` is the texture coordinate times the texture's size along the
// axis (texel centres at half-integers).
inline Tap linearTap(float coordinate, int size, Addressing mode) {
  const float f = pinTexelCoordinate(coordinate, size) - 0.5f;
  int i = floorToInt(f);
  int weight = static_cast<int>((f - static_cast<float>(i)) * static_cast<float>(kTapWeightOne) + 0.5f);
  if (weight == kTapWeightOne) {
    ++i;
    weight = 0;
  }
  return Tap{addressTexel(i, size, mode), addressTexel(i + 1, size, mode), weight};
}

inline Tap pointTap(float coordinate, int size, Addressing mode) {
  const int i = addressTexel(floorToInt(pinTexelCoordinate(coordinate, size)), size, mode);
  return Tap{i, i, 0};
}

// The blend of four 8-bit texels: a00 at (x.first, y.first), a10 at
// (x.second, y.first), a01 and a11 on the row y.second; 65536 times the
// filtered value.
inline uint32_t blend8(uint32_t a00, uint32_t a10, uint32_t a01, uint32_t a11, const Tap& x, const Tap& y) {
  const uint32_t wx = static_cast<uint32_t>(x.weight), wy = static_cast<uint32_t>(y.weight);
  const uint32_t top = a00 * (kTapWeightOne - wx) + a10 * wx;
  const uint32_t bottom = a01 * (kTapWeightOne - wx) + a11 * wx;
  return top * (kTapWeightOne - wy) + bottom * wy;
}

// A blended 8-bit value as a 0..1 channel.
inline constexpr float kBlended8Scale = 1.0f / (65536.0f * 255.0f);
inline float blended8ToFloat(uint32_t blended) { return static_cast<float>(blended) * kBlended8Scale; }

// Float to an 8-bit UNORM: saturated to 0..1 (NaN as 0), scaled, rounded half up.
inline uint8_t toUnorm8(float value) {
  const float c = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
  return static_cast<uint8_t>(static_cast<int>(c * 255.0f + 0.5f));
}

// floor() that keeps values too large to have a fraction (and NaN) as they are.
inline float floorExact(float f) {
  if (!(f > -8388608.0f && f < 8388608.0f)) return f;
  return static_cast<float>(floorToInt(f));
}

}  // namespace platform::raster
