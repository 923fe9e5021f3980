// The library's shaders (shader model 4.0 byte code), the vertex format they
// read and the full-screen quad the converters and the filter draw.
#pragma once

#include <cstddef>

#include "platform/d3d11/D3D11.h"

enum class RkPixelShaderD3D11 {
  Copy,     // the sampled colour
  SdrToPq,  // SDR content on an HDR10 swap chain
  PqToSdr,  // HDR10 content on an SDR swap chain
  Yuv,      // three planes of 4:2:0 YUV through matrix_
  Nv12,     // the two planes of NV12 or P010 through matrix_
  Color,    // brightness, contrast, saturation and hue
};

struct RkShaderBytecodeD3D11 {
  const void* data;
  size_t size;
};

// The pass-through vertex shader: position and texture coordinate unchanged.
RkShaderBytecodeD3D11 rkVertexShaderD3D11();
RkShaderBytecodeD3D11 rkPixelShaderD3D11(RkPixelShaderD3D11 shader);

// 20 bytes a vertex: position x, y, z (POSITION) and texture coordinate u, v
// (TEXCOORD); four vertices make one triangle strip.
struct RkVertexD3D11 {
  float x, y, z;
  float u, v;
};
static_assert(sizeof(RkVertexD3D11) == 20);

inline constexpr unsigned kRkVertexLayoutElements = 2;
extern const platform::d3d11::D3D11_INPUT_ELEMENT_DESC kRkVertexLayoutD3D11[kRkVertexLayoutElements];

// Top-left, top-right, bottom-left, bottom-right over the whole target, with
// texture coordinates 0..1.
extern const RkVertexD3D11 kRkFullScreenQuadD3D11[4];
