// Texture sampling of the stand-in: one plane of a texture (a whole texture or
// one plane of an NV12/P010 one) read with point or linear filtering and wrap
// or clamp addressing. Texel centres lie at half-integers, so a coordinate of
// (i + 0.5) / width reads texel i alone.
#pragma once

#include <cstdint>

#include "platform/d3d11/D3D11Types.h"
#include "platform/d3d11/Formats.h"
#include "platform/raster/Taps.h"

namespace platform::d3d11::detail {

struct PlaneView {
  const uint8_t* base = nullptr;  // null: nothing bound, every sample reads (0, 0, 0, 0)
  UINT pitch = 0;
  int width = 0;
  int height = 0;
  TexelLayout layout = TexelLayout::None;
};

struct SamplerSetup {
  bool linear = false;
  D3D11_TEXTURE_ADDRESS_MODE addressU = D3D11_TEXTURE_ADDRESS_CLAMP;
  D3D11_TEXTURE_ADDRESS_MODE addressV = D3D11_TEXTURE_ADDRESS_CLAMP;
};

void samplePlane(const PlaneView& view, const SamplerSetup& sampler, float u, float v, float out[4]);
// The blended sum (raster/Taps.h) of stored channel `channel` of a plane of an
// 8-bit layout at (u, v).
int32_t samplePlaneSum(const PlaneView& view, const SamplerSetup& sampler, float u, float v, int channel);

// Where the sampler reads along one axis for a texture coordinate, on a plane
// `size` texels long (the rasteriser's fast path builds its tables with it).
raster::Tap samplerTap(const SamplerSetup& sampler, float coordinate, int size, D3D11_TEXTURE_ADDRESS_MODE mode);

// Layouts of 8-bit channels, which filter in integers.
constexpr bool isEightBitLayout(TexelLayout layout) {
  return layout == TexelLayout::R8 || layout == TexelLayout::R8G8 || layout == TexelLayout::B8G8R8A8;
}
// (R, G, B, A) of an 8-bit layout from its channels as stored (0..1 each).
void colourOfEightBitTexel(TexelLayout layout, const float c[4], float out[4]);

}  // namespace platform::d3d11::detail
