// Texel layouts of the stand-in's formats: how many bytes a row and a
// subresource take, how a texel reads as (R, G, B, A) in 0..1 and how a colour
// is written back. The conversion from float to UNORM is defined here once.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/d3d11/D3D11Types.h"

namespace platform::d3d11::detail {

// The layout of one texel of a non-planar format or of one plane view.
enum class TexelLayout : uint8_t { None, R8, R8G8, R16, R16G16, B8G8R8A8, R10G10B10A2 };

TexelLayout texelLayout(DXGI_FORMAT format);
constexpr UINT bytesPerTexel(TexelLayout layout) {
  switch (layout) {
    case TexelLayout::R8: return 1;
    case TexelLayout::R8G8:
    case TexelLayout::R16: return 2;
    case TexelLayout::R16G16:
    case TexelLayout::B8G8R8A8:
    case TexelLayout::R10G10B10A2: return 4;
    case TexelLayout::None: break;
  }
  return 0;
}

// NV12 and P010: luma rows, then half as many rows of interleaved chroma.
bool isPlanar(DXGI_FORMAT format);
// Formats a texture can have in the stand-in.
bool isTextureFormat(DXGI_FORMAT format);
// Bytes of one row of `width` texels (for planar formats, a luma row; a chroma
// row of an even width takes as many).
UINT rowBytes(DXGI_FORMAT format, UINT width);
// Rows of a subresource `height` texels high (planar: luma and chroma rows).
UINT rowCount(DXGI_FORMAT format, UINT height);

// The layout a view of `viewFormat` on a texture of `textureFormat` reads, and
// which plane (0 luma, 1 chroma; 0 for non-planar textures); None when the
// view format does not fit the texture.
TexelLayout viewLayout(DXGI_FORMAT textureFormat, DXGI_FORMAT viewFormat, int* plane);

// Float to UNORM with `maxValue` steps: saturated to 0..1 (NaN as 0), scaled,
// rounded half up.
inline uint32_t toUnorm(float value, uint32_t maxValue) {
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return maxValue;
  return static_cast<uint32_t>(value * static_cast<float>(maxValue) + 0.5f);
}

// (R, G, B, A) of one texel; channels a layout lacks read as 0 (colour) and 1
// (alpha), as the platform's samplers give them.
void unpackTexel(TexelLayout layout, const uint8_t* texel, float out[4]);

// The same for a layout known where it is called (the samplers' inner loops).
template <TexelLayout L>
inline void unpackAs(const uint8_t* t, float out[4]) {
  constexpr float k8 = 1.0f / 255.0f, k16 = 1.0f / 65535.0f, k10 = 1.0f / 1023.0f;
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = 1.0f;
  uint16_t a16 = 0, b16 = 0;
  uint32_t word = 0;
  if constexpr (L == TexelLayout::R8) {
    out[0] = t[0] * k8;
  } else if constexpr (L == TexelLayout::R8G8) {
    out[0] = t[0] * k8;
    out[1] = t[1] * k8;
  } else if constexpr (L == TexelLayout::R16) {
    std::memcpy(&a16, t, 2);
    out[0] = a16 * k16;
  } else if constexpr (L == TexelLayout::R16G16) {
    std::memcpy(&a16, t, 2);
    std::memcpy(&b16, t + 2, 2);
    out[0] = a16 * k16;
    out[1] = b16 * k16;
  } else if constexpr (L == TexelLayout::B8G8R8A8) {
    out[0] = t[2] * k8;
    out[1] = t[1] * k8;
    out[2] = t[0] * k8;
    out[3] = t[3] * k8;
  } else if constexpr (L == TexelLayout::R10G10B10A2) {
    std::memcpy(&word, t, 4);
    out[0] = (word & 0x3FF) * k10;
    out[1] = (word >> 10 & 0x3FF) * k10;
    out[2] = (word >> 20 & 0x3FF) * k10;
    out[3] = (word >> 30) * (1.0f / 3.0f);
  }
}
void packTexel(TexelLayout layout, const float colour[4], uint8_t* texel);

}  // namespace platform::d3d11::detail
