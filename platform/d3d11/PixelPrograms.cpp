/*
 * Computes the colour of a single pixel by sampling the bound planes and applying the selected
 * program's arithmetic. runPixelProgram picks the branch; the YUV and colour filter arithmetic
 * lives in ProgramMath.h, while the transfer curves and primaries are worked out here. Nothing is
 * kept between calls, so a result depends only on the arguments.
 */
#include "platform/d3d11/PixelPrograms.h"

#include <algorithm>
#include <cmath>

#include "platform/d3d11/ProgramMath.h"

namespace platform::d3d11::detail {
namespace {

float saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }

// BT.709 to BT.2020 primaries and back, rows applied to (R, G, B).
constexpr float kBt709To2020[3][3] = {
    {0.627404f, 0.329282f, 0.0433136f}, {0.069097f, 0.91954f, 0.0113612f}, {0.0163916f, 0.0880132f, 0.895595f}};
// The negative terms can push a saturated BT.2020 colour below zero in a BT.709 channel.
constexpr float kBt2020To709[3][3] = {
    {1.6605f, -0.587656f, -0.0728398f}, {-0.124547f, 1.1329f, -0.00834801f}, {-0.0181537f, -0.100597f, 1.11875f}};

// Works in place, so the inputs are copied first; otherwise later rows would read channels already
// overwritten.
void applyPrimaries(const float m[3][3], float c[3]) {
  const float r = c[0], g = c[1], b = c[2];
  for (int i = 0; i < 3; ++i) c[i] = m[i][0] * r + m[i][1] * g + m[i][2] * b;
}

void sdrToPq(const ProgramInputs& in, float u, float v, float out[4]) {
  samplePlane(in.planes[0], in.sampler, u, v, out);
  float c[3];
  for (int i = 0; i < 3; ++i) c[i] = std::pow(out[i], 2.22222f);
  applyPrimaries(kBt709To2020, c);
  for (int i = 0; i < 3; ++i) {
    const float x = std::pow(c[i] * 0.02f, 0.159302f);
    out[i] = std::pow((0.835938f + 18.8516f * x) / (1.0f + 18.6875f * x), 78.8438f);
  }
}

void pqToSdr(const ProgramInputs& in, float u, float v, float out[4]) {
  samplePlane(in.planes[0], in.sampler, u, v, out);
  float c[3];
  for (int i = 0; i < 3; ++i) {
    // fabs and the max below keep negative bases out of the fractional powers, which would give
    // NaN.
    const float x = std::pow(std::fabs(out[i]), 0.0126833f);
    c[i] = std::pow(std::max(x - 0.835938f, 0.0f) / (18.8516f - 18.6875f * x), 6.27739f);
  }
  applyPrimaries(kBt2020To709, c);
  for (int i = 0; i < 3; ++i) {
    const float x = c[i];
    // The quotient tends to 2.51 / 2.43, about 1.03, for large x, hence the upper clamp.
    const float curve = saturate(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f));
    out[i] = std::pow(curve * 50.0f, 0.454545f);
  }
}

void colourFilter(const ProgramInputs& in, float u, float v, float out[4]) {
  float c[4];
  samplePlane(in.planes[0], in.sampler, u, v, c);
  colourFilterFromSample(in.constants, c, out);
}

}  // namespace

// Must accept the same programs that runPixelProgram handles.
bool isPixelProgram(ShaderProgram program) {
  switch (program) {
    case ShaderProgram::Copy:
    case ShaderProgram::SdrToPq:
    case ShaderProgram::PqToSdr:
    case ShaderProgram::PlanarYuv:
    case ShaderProgram::Nv12:
    case ShaderProgram::ColourFilter: return true;
    case ShaderProgram::PassThroughVertex: break;
  }
  return false;
}

void runPixelProgram(ShaderProgram program, const ProgramInputs& in, float u, float v, float out[4]) {
  switch (program) {
    case ShaderProgram::Copy: samplePlane(in.planes[0], in.sampler, u, v, out); return;
    case ShaderProgram::SdrToPq: sdrToPq(in, u, v, out); return;
    case ShaderProgram::PqToSdr: pqToSdr(in, u, v, out); return;
    case ShaderProgram::PlanarYuv:
    case ShaderProgram::Nv12: {
      const auto& matrix = in.constants.matrix_;
      float y[4], a[4], b[4];
      samplePlane(in.planes[0], in.sampler, u, v, y);
      samplePlane(in.planes[1], in.sampler, u, v, a);
      // Nv12 takes both chroma values from plane 1, so plane 2 may stay unbound.
      if (program == ShaderProgram::Nv12) {
        yuvFromSamples(matrix, y[0], a[0], a[1], out);
      } else {
        samplePlane(in.planes[2], in.sampler, u, v, b);
        yuvFromSamples(matrix, y[0], a[0], b[0], out);
      }
      return;
    }
    case ShaderProgram::ColourFilter: colourFilter(in, u, v, out); return;
    case ShaderProgram::PassThroughVertex: break;
  }
  // Programs without a pixel stage give transparent black, so out is still written.
  out[0] = out[1] = out[2] = out[3] = 0.0f;
}

}  // namespace platform::d3d11::detail
