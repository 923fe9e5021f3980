// The stand-in's pixel shaders. Byte code here is four words: the shader
// version token, a tag, the number of one of the programs below and the end
// token. The programs themselves are C++ functions (PixelPrograms.cpp):
//  - copy: the texel of sampler 0 (what fixed-function texturing draws);
//  - YUV: (R, G, B) = matrix_ x (Y, U, V, 1) from samplers 0, 1, 2 (L8 planes),
//    alpha 1; matrix_ in c0..c3, one row per register;
//  - colour: v = (r, g, b, a) x matrix_; b = floor(1.28 brightness_);
//    u = (v + b / 255 - 0.5) x contrast_ / 100; out = saturate(floor(255 u) / 255 + 0.5)
//    for R, G, B and v.a for alpha; matrix_ in c0..c3, contrast_ in c4, brightness_ in c5.
#pragma once

#include <cstddef>

#include "platform/d3d9/D3D9Types.h"

namespace platform::d3d9 {

enum class PixelProgram : DWORD { Copy = 1, Yuv = 2, Colour = 3 };

inline constexpr DWORD kPixelProgramTag = makeFourCC('V', 'P', 'R', 'G');
inline constexpr DWORD kShaderEndToken = 0x0000FFFF;
inline constexpr size_t kPixelProgramWords = 4;

// Byte code of a program for shader model major.0 (2 or 3).
struct PixelProgramCode {
  DWORD words[kPixelProgramWords];
};
constexpr PixelProgramCode pixelProgramCode(PixelProgram program, DWORD major) {
  return PixelProgramCode{{D3DPS_VERSION(major, 0), kPixelProgramTag, static_cast<DWORD>(program), kShaderEndToken}};
}

}  // namespace platform::d3d9
