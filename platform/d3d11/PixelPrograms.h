// The pixel programs behind the stand-in's shader tokens (ShaderPrograms.h):
// what each computes for one pixel from its bound planes and constant buffer.
#pragma once

#include <cstdint>

#include "platform/d3d11/Sampler.h"
#include "platform/d3d11/ShaderPrograms.h"

namespace platform::d3d11::detail {

// What a draw hands the pixel program: the planes bound to slots 0 to 2, the
// sampler of slot 0 and the constant buffer in slot 0, read once per draw
// (zero beyond what the buffer holds, as an out-of-range read gives). Every
// program's constants begin with matrix_, so one record serves them all.
struct ProgramInputs {
  PlaneView planes[3];
  SamplerSetup sampler;
  ColourFilterProgramConstants constants{};
};

bool isPixelProgram(ShaderProgram program);

// (R, G, B, A) of the pixel whose texture coordinate is (u, v).
void runPixelProgram(ShaderProgram program, const ProgramInputs& inputs, float u, float v, float out[4]);

}  // namespace platform::d3d11::detail
