// Triangle drawing of the stand-in: the rasteriser that every Draw ends in.
// Pixel centres lie at half-integers and edges follow the top-left rule, so a
// quad covering the viewport with texture coordinates 0..1 maps texels one to
// one onto pixels and two triangles sharing an edge never draw a pixel twice.
// Each covered pixel runs the pixel program, is blended and is written in the
// target's format. Kept apart from the device so that faster paths for common
// draws can live beside the general one.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d11/D3D11Types.h"
#include "platform/d3d11/PixelPrograms.h"

namespace platform::d3d11::detail {

struct TargetPlane {
  uint8_t* base = nullptr;
  UINT pitch = 0;
  int width = 0;
  int height = 0;
  TexelLayout layout = TexelLayout::None;
};

struct BlendSetup {
  bool enable = false;
  D3D11_BLEND source = D3D11_BLEND_ONE;
  D3D11_BLEND destination = D3D11_BLEND_ZERO;
  D3D11_BLEND sourceAlpha = D3D11_BLEND_ONE;
  D3D11_BLEND destinationAlpha = D3D11_BLEND_ZERO;
  UINT8 writeMask = D3D11_COLOR_WRITE_ENABLE_ALL;
};

// A vertex after the viewport transform: window pixels, y down.
struct ScreenVertex {
  double x = 0;
  double y = 0;
  float u = 0;
  float v = 0;
};

struct DrawSetup {
  TargetPlane target;
  ShaderProgram program = ShaderProgram::Copy;
  const ProgramInputs* inputs = nullptr;
  BlendSetup blend;
  // Pixels drawn: columns [clipLeft, clipRight), rows [clipTop, clipBottom)
  // (the viewport within the target).
  int clipLeft = 0;
  int clipTop = 0;
  int clipRight = 0;
  int clipBottom = 0;
  D3D11_CULL_MODE cull = D3D11_CULL_BACK;
  bool frontCounterClockwise = false;
};

struct Triangle {
  ScreenVertex v[3];
};

// Draws the triangles one after the other (culled and empty ones draw
// nothing). `fill`, when given, is a clear still to be made on the target
// (its texel's four bytes): the pixels no drawn triangle covers get it, the
// others are left to the draw, which must write them all.
void drawTriangles(const DrawSetup& setup, const std::vector<Triangle>& triangles, const uint8_t* fill);

// Whether the triangles cover the whole target and every pixel samples the
// texel at its own place of plane 0 alone (a plane of the target's size):
// drawn with the copy program, the target becomes a copy of the plane.
bool drawsWholeTexelCopy(const DrawSetup& setup, const std::vector<Triangle>& triangles);

}  // namespace platform::d3d11::detail
