// The stand-in's shaders. Byte code is one 16-byte token naming a program;
// the programs themselves are C++ functions (PixelPrograms.cpp) that compute
// what the renderer library's shaders are specified to compute, in single
// precision. Every pixel program samples with the sampler in slot 0.
//
//  - pass-through vertex shader: position (x, y, z) and texture coordinate
//    (u, v) go through unchanged (input layout POSITION R32G32B32_FLOAT,
//    TEXCOORD R32G32_FLOAT);
//  - copy: the sample of t_ (slot 0);
//  - SDR to PQ: per channel of t_, x^2.22222, BT.709 to BT.2020 primaries,
//    x 0.02, then SMPTE ST 2084's inverse EOTF; alpha unchanged;
//  - PQ to SDR: per channel of t_, ST 2084's EOTF, BT.2020 to BT.709
//    primaries, the filmic curve saturated to 0..1, x 50, x^0.454545; alpha
//    unchanged;
//  - planar YUV: (Y, U, V, 1) from the first channels of y_, u_, v_ (slots 0,
//    1, 2); R, G, B = the first three rows of matrix_ dotted with it; alpha 1;
//  - NV12: the same with Y from y_ (slot 0) and U, V from the first two
//    channels of uv_ (slot 1);
//  - colour filter: the sample of t_ dotted with the four rows of matrix_;
//    R, G, B: v + floor(1.28 brightness_) / 255, then (v - 0.5) contrast_ / 100,
//    then floor(255 v) / 255 + 0.5, saturated; alpha the fourth dot product.
#pragma once

#include <cstdint>

namespace platform::d3d11 {

enum class ShaderProgram : uint32_t {
  PassThroughVertex = 1,
  Copy = 2,
  SdrToPq = 3,
  PqToSdr = 4,
  PlanarYuv = 5,
  Nv12 = 6,
  ColourFilter = 7,
};

inline constexpr uint32_t kShaderTokenTag = 0x42584456;  // "VDXB"
inline constexpr uint32_t kShaderModel40 = 0x40;
inline constexpr uint32_t kShaderTokenEnd = 0x0000FFFF;

// The byte code of one program.
struct ShaderToken {
  uint32_t tag;
  uint32_t model;
  ShaderProgram program;
  uint32_t end;
};
static_assert(sizeof(ShaderToken) == 16);

constexpr ShaderToken shaderToken(ShaderProgram program) {
  return ShaderToken{kShaderTokenTag, kShaderModel40, program, kShaderTokenEnd};
}

// Constant buffer (slot 0) of the planar YUV and NV12 programs: matrix_ row by
// row, 16 bytes a row.
struct YuvProgramConstants {
  float matrix_[4][4];
};
static_assert(sizeof(YuvProgramConstants) == 64);

// Constant buffer (slot 0) of the colour-filter program.
struct ColourFilterProgramConstants {
  float matrix_[4][4];
  int32_t contrast_;
  int32_t brightness_;
  int32_t padding_[2];
};
static_assert(sizeof(ColourFilterProgramConstants) == 80);

}  // namespace platform::d3d11
