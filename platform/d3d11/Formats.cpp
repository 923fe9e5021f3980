/*
 * Sizes texture storage and converts single texels between stored bytes and four floats. A DXGI
 * format is first mapped to a texel layout, and the pack and unpack switches work on that layout
 * alone. Planar formats have no layout of their own: their sizes are computed apart, and their
 * texels are reached through a view format that selects one plane.
 */
#include "platform/d3d11/Formats.h"

#include <cstring>

namespace platform::d3d11::detail {
namespace {

// Copies bytes, so p needs no 2-byte alignment. Callers pass values already limited to 65535, so
// the narrowing loses nothing.
void store16(uint8_t* p, uint32_t v) {
  const uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}

}  // namespace

TexelLayout texelLayout(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R8_UNORM: return TexelLayout::R8;
    case DXGI_FORMAT_R8G8_UNORM: return TexelLayout::R8G8;
    case DXGI_FORMAT_R16_UNORM: return TexelLayout::R16;
    case DXGI_FORMAT_R16G16_UNORM: return TexelLayout::R16G16;
    case DXGI_FORMAT_B8G8R8A8_UNORM: return TexelLayout::B8G8R8A8;
    case DXGI_FORMAT_R10G10B10A2_UNORM: return TexelLayout::R10G10B10A2;
    default: return TexelLayout::None;
  }
}

bool isPlanar(DXGI_FORMAT format) { return format == DXGI_FORMAT_NV12 || format == DXGI_FORMAT_P010; }

bool isTextureFormat(DXGI_FORMAT format) { return isPlanar(format) || texelLayout(format) != TexelLayout::None; }

// For R10G10B10A2, a width of 5 gives 20 bytes. A format without a layout gives 0.
UINT rowBytes(DXGI_FORMAT format, UINT width) {
  if (format == DXGI_FORMAT_NV12) return width;
  if (format == DXGI_FORMAT_P010) return width * 2;
  return width * bytesPerTexel(texelLayout(format));
}

// Chroma rows round up so that an odd last luma row still has chroma: height 5 gives 5 + 3 = 8
// rows.
UINT rowCount(DXGI_FORMAT format, UINT height) { return isPlanar(format) ? height + (height + 1) / 2 : height; }

TexelLayout viewLayout(DXGI_FORMAT textureFormat, DXGI_FORMAT viewFormat, int* plane) {
  *plane = 0;
  if (!isPlanar(textureFormat)) {
    // An unknown view format stands for the texture's own. This holds only for non-planar
    // textures; a planar one must name a plane's format or gets None.
    if (viewFormat == DXGI_FORMAT_UNKNOWN || viewFormat == textureFormat) return texelLayout(textureFormat);
    return TexelLayout::None;
  }
  const bool nv12 = textureFormat == DXGI_FORMAT_NV12;
  // One channel selects luma and two select chroma, at the texture's own depth: R8G8 on P010 fits
  // neither and ends in None.
  if (viewFormat == (nv12 ? DXGI_FORMAT_R8_UNORM : DXGI_FORMAT_R16_UNORM)) return texelLayout(viewFormat);
  if (viewFormat == (nv12 ? DXGI_FORMAT_R8G8_UNORM : DXGI_FORMAT_R16G16_UNORM)) {
    *plane = 1;
    return texelLayout(viewFormat);
  }
  return TexelLayout::None;
}

// Turns a layout known only at run time into the matching template instance. None reads no bytes
// and gives (0, 0, 0, 1).
void unpackTexel(TexelLayout layout, const uint8_t* t, float out[4]) {
  switch (layout) {
    case TexelLayout::R8: return unpackAs<TexelLayout::R8>(t, out);
    case TexelLayout::R8G8: return unpackAs<TexelLayout::R8G8>(t, out);
    case TexelLayout::R16: return unpackAs<TexelLayout::R16>(t, out);
    case TexelLayout::R16G16: return unpackAs<TexelLayout::R16G16>(t, out);
    case TexelLayout::B8G8R8A8: return unpackAs<TexelLayout::B8G8R8A8>(t, out);
    case TexelLayout::R10G10B10A2: return unpackAs<TexelLayout::R10G10B10A2>(t, out);
    case TexelLayout::None: break;
  }
  return unpackAs<TexelLayout::None>(t, out);
}

void packTexel(TexelLayout layout, const float c[4], uint8_t* t) {
  switch (layout) {
    case TexelLayout::R8: t[0] = static_cast<uint8_t>(toUnorm(c[0], 255)); return;
    case TexelLayout::R8G8:
      t[0] = static_cast<uint8_t>(toUnorm(c[0], 255));
      t[1] = static_cast<uint8_t>(toUnorm(c[1], 255));
      return;
    case TexelLayout::R16: store16(t, toUnorm(c[0], 65535)); return;
    case TexelLayout::R16G16:
      store16(t, toUnorm(c[0], 65535));
      store16(t + 2, toUnorm(c[1], 65535));
      return;
    case TexelLayout::B8G8R8A8:
      // Memory order is blue, green, red, alpha, so channels 0 and 2 swap places, as unpackAs
      // swaps them back.
      t[0] = static_cast<uint8_t>(toUnorm(c[2], 255));
      t[1] = static_cast<uint8_t>(toUnorm(c[1], 255));
      t[2] = static_cast<uint8_t>(toUnorm(c[0], 255));
      t[3] = static_cast<uint8_t>(toUnorm(c[3], 255));
      return;
    case TexelLayout::R10G10B10A2: {
      // toUnorm never exceeds its maximum, so no field spills into the next. Opaque red (1, 0, 0,
      // 1) gives 1023 | 3 << 30 = 0xC00003FF; an alpha of 0.5 is stored as 2.
      const uint32_t v =
          toUnorm(c[0], 1023) | toUnorm(c[1], 1023) << 10 | toUnorm(c[2], 1023) << 20 | toUnorm(c[3], 3) << 30;
      std::memcpy(t, &v, 4);
      return;
    }
    case TexelLayout::None: return;
  }
}

}  // namespace platform::d3d11::detail
