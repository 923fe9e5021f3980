// Triangle drawing of the stand-in: the rasteriser that every Draw ends in.
// Pixel centres lie at half-integers and edges follow the top-left rule, so a
// quad covering the viewport with texture coordinates 0..1 maps texels one to
// one onto pixels and two triangles sharing an edge never draw a pixel twice.
// Each covered pixel runs the pixel program, is blended and is written in the
// target's format. Kept apart from the device so that faster paths for common
// draws can live beside the general one.
#pragma once

#include <cstdint>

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

void drawTriangle(const DrawSetup& setup, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c);

}  // namespace platform::d3d11::detail
