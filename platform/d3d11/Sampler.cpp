/*
 * Turns a texture coordinate into a colour or a single-channel sum by blending the texels around
 * it. For each axis samplerTap yields two texel indices and a weight, and the four texels where
 * the two axes' taps meet are blended. samplePlane picks the sampleAs version for the view's
 * layout, so texel unpacking is settled at compile time, while samplePlaneSum stops at the integer
 * sum. Only samplePlane checks that the view can be read.
 */
#include "platform/d3d11/Sampler.h"

#include "platform/raster/Taps.h"

namespace platform::d3d11::detail {
namespace {

using raster::Tap;

// Filtering blends texels with weights of 1/256 steps (raster/Taps.h); 8-bit
// layouts blend in integers, the others in floats.
template <TexelLayout L>
void sampleAs(const PlaneView& view, const SamplerSetup& sampler, float u, float v, float out[4]) {
  const Tap tx = samplerTap(sampler, u, view.width, sampler.addressU);
  const Tap ty = samplerTap(sampler, v, view.height, sampler.addressV);
  constexpr UINT bpp = bytesPerTexel(L);
  const uint8_t* rowA = view.base + static_cast<size_t>(ty.first) * view.pitch;
  const uint8_t* rowB = view.base + static_cast<size_t>(ty.second) * view.pitch;
  const size_t xa = static_cast<size_t>(tx.first) * bpp, xb = static_cast<size_t>(tx.second) * bpp;
  if constexpr (isEightBitLayout(L)) {
    // Channels the layout does not store stay 0 here; colourOfEightBitTexel decides what they read
    // as.
    float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (UINT i = 0; i < bpp; ++i)
      c[i] = raster::blended8ToFloat(raster::blend8(rowA[xa + i], rowA[xb + i], rowB[xa + i], rowB[xb + i], tx, ty));
    colourOfEightBitTexel(L, c, out);
  } else {
    float t00[4], t10[4], t01[4], t11[4];
    unpackAs<L>(rowA + xa, t00);
    unpackAs<L>(rowA + xb, t10);
    unpackAs<L>(rowB + xa, t01);
    unpackAs<L>(rowB + xb, t11);
    // The weight becomes the share of the second texel: a quarter of kTapWeightOne gives ax =
    // 0.25, and 0.2 and 0.6 blend to 0.2 + 0.4 * 0.25 = 0.3.
    const float ax = static_cast<float>(tx.weight) / raster::kTapWeightOne;
    const float ay = static_cast<float>(ty.weight) / raster::kTapWeightOne;
    for (int c = 0; c < 4; ++c) {
      const float top = t00[c] + (t10[c] - t00[c]) * ax;
      const float bottom = t01[c] + (t11[c] - t01[c]) * ax;
      out[c] = top + (bottom - top) * ay;
    }
  }
}

}  // namespace

// Scales the coordinate to texel units, where centres lie at half-integers: 0.375 on 4 texels
// gives 1.5, the centre of texel 1. Address modes other than wrap are treated as clamp.
Tap samplerTap(const SamplerSetup& sampler, float coordinate, int size, D3D11_TEXTURE_ADDRESS_MODE mode) {
  const raster::Addressing addressing =
      mode == D3D11_TEXTURE_ADDRESS_WRAP ? raster::Addressing::Wrap : raster::Addressing::Clamp;
  const float at = coordinate * static_cast<float>(size);
  return sampler.linear ? raster::linearTap(at, size, addressing) : raster::pointTap(at, size, addressing);
}

void colourOfEightBitTexel(TexelLayout layout, const float c[4], float out[4]) {
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = 1.0f;
  switch (layout) {
    // Falls through so that R8G8 also takes its red from the R8 case; blue stays 0 and alpha 1.
    case TexelLayout::R8G8: out[1] = c[1]; [[fallthrough]];
    case TexelLayout::R8: out[0] = c[0]; return;
    case TexelLayout::B8G8R8A8:
      // Stored blue first, so channels 0 and 2 change places.
      out[0] = c[2];
      out[1] = c[1];
      out[2] = c[0];
      out[3] = c[3];
      return;
    default: return;
  }
}

// The caller must pass a bound, non-empty view of an 8-bit layout and a channel below its bytes
// per texel, as nothing is checked here. Adding the channel to the row pointers lets the texel
// offsets land on it: channel 1 of R8G8 texel 3 is byte 3 * 2 + 1 = 7.
int32_t samplePlaneSum(const PlaneView& view, const SamplerSetup& sampler, float u, float v, int channel) {
  const Tap tx = samplerTap(sampler, u, view.width, sampler.addressU);
  const Tap ty = samplerTap(sampler, v, view.height, sampler.addressV);
  const size_t bpp = bytesPerTexel(view.layout);
  const uint8_t* rowA = view.base + static_cast<size_t>(ty.first) * view.pitch + channel;
  const uint8_t* rowB = view.base + static_cast<size_t>(ty.second) * view.pitch + channel;
  const size_t xa = static_cast<size_t>(tx.first) * bpp, xb = static_cast<size_t>(tx.second) * bpp;
  return static_cast<int32_t>(raster::blend8(rowA[xa], rowA[xb], rowB[xa], rowB[xb], tx, ty));
}

void samplePlane(const PlaneView& view, const SamplerSetup& sampler, float u, float v, float out[4]) {
  // An unbound or empty plane reads as zero in all four channels, alpha included, and never
  // reaches the tap arithmetic.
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
