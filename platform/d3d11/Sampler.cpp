#include "platform/d3d11/Sampler.h"

namespace platform::d3d11::detail {
namespace {

inline int floorToInt(float f) {
  const int i = static_cast<int>(f);
  return f < static_cast<float>(i) ? i - 1 : i;
}

inline int address(int i, int size, D3D11_TEXTURE_ADDRESS_MODE mode) {
  if (mode == D3D11_TEXTURE_ADDRESS_WRAP) {
    const int m = i % size;
    return m < 0 ? m + size : m;
  }
  return i < 0 ? 0 : (i >= size ? size - 1 : i);
}

// Coordinates far outside the texture (or not numbers) would overflow the
// integer texel index; they are pinned to a range where addressing still
// gives the same texel.
inline float pin(float f, int size) {
  const float limit = 4.0f * static_cast<float>(size) + 4.0f;
  if (!(f > -limit)) return -limit;
  return f < limit ? f : limit;
}

}  // namespace

namespace {

template <TexelLayout L>
void sampleAs(const PlaneView& view, const SamplerSetup& sampler, float u, float v, float out[4]) {
  const UINT bpp = bytesPerTexel(L);
  const float x = pin(u * static_cast<float>(view.width), view.width);
  const float y = pin(v * static_cast<float>(view.height), view.height);
  if (!sampler.linear) {
    const int tx = address(floorToInt(x), view.width, sampler.addressU);
    const int ty = address(floorToInt(y), view.height, sampler.addressV);
    unpackAs<L>(view.base + static_cast<size_t>(ty) * view.pitch + static_cast<size_t>(tx) * bpp, out);
    return;
  }
  const float fx = x - 0.5f, fy = y - 0.5f;
  const int x0 = floorToInt(fx), y0 = floorToInt(fy);
  const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
  const int xa = address(x0, view.width, sampler.addressU), xb = address(x0 + 1, view.width, sampler.addressU);
  const int ya = address(y0, view.height, sampler.addressV), yb = address(y0 + 1, view.height, sampler.addressV);
  const uint8_t* rowA = view.base + static_cast<size_t>(ya) * view.pitch;
  const uint8_t* rowB = view.base + static_cast<size_t>(yb) * view.pitch;
  float t00[4], t10[4], t01[4], t11[4];
  unpackAs<L>(rowA + static_cast<size_t>(xa) * bpp, t00);
  unpackAs<L>(rowA + static_cast<size_t>(xb) * bpp, t10);
  unpackAs<L>(rowB + static_cast<size_t>(xa) * bpp, t01);
  unpackAs<L>(rowB + static_cast<size_t>(xb) * bpp, t11);
  for (int c = 0; c < 4; ++c) {
    const float top = t00[c] + (t10[c] - t00[c]) * ax;
    const float bottom = t01[c] + (t11[c] - t01[c]) * ax;
    out[c] = top + (bottom - top) * ay;
  }
}

}  // namespace

void samplePlane(const PlaneView& view, const SamplerSetup& sampler, float u, float v, float out[4]) {
  if (!view.base || view.width <= 0 || view.height <= 0) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    return;
  }
  switch (view.layout) {
    case TexelLayout::R8: return sampleAs<TexelLayout::R8>(view, sampler, u, v, out);
    case TexelLayout::R8G8: return sampleAs<TexelLayout::R8G8>(view, sampler, u, v, out);
    case TexelLayout::R16: return sampleAs<TexelLayout::R16>(view, sampler, u, v, out);
    case TexelLayout::R16G16: return sampleAs<TexelLayout::R16G16>(view, sampler, u, v, out);
    case TexelLayout::B8G8R8A8: return sampleAs<TexelLayout::B8G8R8A8>(view, sampler, u, v, out);
    case TexelLayout::R10G10B10A2: return sampleAs<TexelLayout::R10G10B10A2>(view, sampler, u, v, out);
    case TexelLayout::None: break;
  }
  out[0] = out[1] = out[2] = out[3] = 0.0f;
}

}  // namespace platform::d3d11::detail
