#include "platform/d3d11/Rasterizer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/d3d11/ProgramMath.h"
#include "platform/d3d11/StandIn.h"
#include "platform/raster/RowBands.h"
#include "platform/raster/RowPack.h"
#include "platform/raster/RowSampler.h"
#include "platform/raster/TriangleSpans.h"

namespace platform::d3d11 {
namespace {
std::atomic<bool> d3d11FastDrawing{true};
}  // namespace

void setFastDrawing(bool enabled) { d3d11FastDrawing = enabled; }

}  // namespace platform::d3d11

namespace platform::d3d11::detail {
namespace {

using raster::Tap;

float blendFactor(D3D11_BLEND factor, float sourceAlpha) {
  switch (factor) {
    case D3D11_BLEND_ZERO: return 0.0f;
    case D3D11_BLEND_SRC_ALPHA: return sourceAlpha;
    case D3D11_BLEND_INV_SRC_ALPHA: return 1.0f - sourceAlpha;
    case D3D11_BLEND_ONE: break;
  }
  return 1.0f;
}

// Runs the program over pixels xs..xe of row y, pixel by pixel.
void shadeGeneralSpan(const DrawSetup& s, const raster::TriangleSpans& spans, int y, int xs, int xe) {
  const UINT bpp = bytesPerTexel(s.target.layout);
  uint8_t* p = s.target.base + static_cast<size_t>(y) * s.target.pitch + static_cast<size_t>(xs) * bpp;
  const bool readBack = s.blend.enable || s.blend.writeMask != D3D11_COLOR_WRITE_ENABLE_ALL;
  for (int x = xs; x <= xe; ++x, p += bpp) {
    float c[4];
    runPixelProgram(s.program, *s.inputs, static_cast<float>(spans.u(x, y)), static_cast<float>(spans.v(x, y)), c);
    if (readBack) {
      float d[4];
      unpackTexel(s.target.layout, p, d);
      if (s.blend.enable) {
        // UNORM targets see the program's output clamped before blending.
        for (float& ch : c) ch = std::clamp(ch, 0.0f, 1.0f);
        const float a = c[3];
        const float fs = blendFactor(s.blend.source, a), fd = blendFactor(s.blend.destination, a);
        const float fsa = blendFactor(s.blend.sourceAlpha, a), fda = blendFactor(s.blend.destinationAlpha, a);
        for (int i = 0; i < 3; ++i) c[i] = c[i] * fs + d[i] * fd;
        c[3] = a * fsa + d[3] * fda;
      }
      for (int i = 0; i < 4; ++i)
        if (!(s.blend.writeMask & (1u << i))) c[i] = d[i];
    }
    packTexel(s.target.layout, c, p);
  }
}

inline void writeBgra(const float c[4], uint8_t* p) {
  p[0] = raster::toUnorm8(c[2]);
  p[1] = raster::toUnorm8(c[1]);
  p[2] = raster::toUnorm8(c[0]);
  p[3] = raster::toUnorm8(c[3]);
}

int planesOf(ShaderProgram program) {
  switch (program) {
    case ShaderProgram::PlanarYuv: return 3;
    case ShaderProgram::Nv12: return 2;
    default: return 1;
  }
}

// The fast path: an upright or quarter-turned quad drawn without blending or
// write mask from 8-bit planes into a B8G8R8A8 target, with the taps along
// the axis that varies across a row taken from a table (the same taps the
// per-pixel path computes) and the planes read a run at a time.
class FastQuad {
 public:
  FastQuad(const DrawSetup& s, const raster::TriangleSpans& spans) : s_(s), spans_(spans) {}

  bool prepare() {
    if (s_.blend.enable || s_.blend.writeMask != D3D11_COLOR_WRITE_ENABLE_ALL ||
        s_.target.layout != TexelLayout::B8G8R8A8 || !(spans_.upright() || spans_.turned()))
      return false;
    switch (s_.program) {
      case ShaderProgram::Copy:
      case ShaderProgram::PlanarYuv:
      case ShaderProgram::Nv12:
      case ShaderProgram::ColourFilter: break;
      default: return false;
    }
    planes_ = planesOf(s_.program);
    const int x0 = spans_.firstColumn(), x1 = spans_.lastColumn();
    const SamplerSetup& sampler = s_.inputs->sampler;
    for (int i = 0; i < planes_; ++i) {
      const PlaneView& view = s_.inputs->planes[i];
      if (!view.base || view.width <= 0 || view.height <= 0 || !isEightBitLayout(view.layout)) return false;
      const int bytes = static_cast<int>(bytesPerTexel(view.layout));
      plane_[i] = raster::Plane8{view.base, view.pitch, view.width, view.height, bytes, bytes};
      taps_[i].resize(static_cast<size_t>(x1 - x0 + 1));
      for (int x = x0; x <= x1; ++x)
        taps_[i][x - x0] = spans_.upright()
                               ? samplerTap(sampler, static_cast<float>(spans_.u(x, 0)), view.width, sampler.addressU)
                               : samplerTap(sampler, static_cast<float>(spans_.v(x, 0)), view.height, sampler.addressV);
    }
    for (int i = 0; i < planes_; ++i)
      texelRuns_[i] = raster::isTexelRun(taps_[i].data(), static_cast<int>(taps_[i].size()));
    return true;
  }

  // Rows a band has filtered across, one per plane (each band keeps its own).
  struct BandRows {
    raster::AcrossRows of[3];
  };

  void shadeSpan(int y, int xs, int xe, BandRows& rows) const {
    const SamplerSetup& sampler = s_.inputs->sampler;
    Tap rowTaps[3];
    for (int i = 0; i < planes_; ++i)
      rowTaps[i] = spans_.upright()
                       ? samplerTap(sampler, static_cast<float>(spans_.v(0, y)), plane_[i].height, sampler.addressV)
                       : samplerTap(sampler, static_cast<float>(spans_.u(0, y)), plane_[i].width, sampler.addressU);
    uint8_t* row = s_.target.base + static_cast<size_t>(y) * s_.target.pitch;
    // Runs end where chunks of kRowRun columns of the tables end, so that
    // each band's filtered rows serve the same chunk on every row.
    const int base = spans_.firstColumn();
    for (int x = xs; x <= xe;) {
      const int chunk = (x - base) / raster::kRowRun;
      const int end = std::min(xe + 1, base + (chunk + 1) * raster::kRowRun);
      shadeRun(rowTaps, x - base, end - x, rows, row + static_cast<size_t>(x) * 4);
      x = end;
    }
  }

 private:
  void sample(int i, const Tap& rowTap, int column, int count, BandRows& rows, float* const out[]) const {
    const std::vector<Tap>& taps = taps_[i];
    if (!spans_.upright()) {
      raster::sampleDown(plane_[i], rowTap, taps.data() + column, count, out);
    } else if (texelRuns_[i] && rowTap.weight == 0) {
      raster::sampleTexelRun(plane_[i], rowTap.first, taps[column].first, count, out);
    } else {
      const int chunk = column / raster::kRowRun, chunkStart = chunk * raster::kRowRun;
      const int chunkCount = std::min(raster::kRowRun, static_cast<int>(taps.size()) - chunkStart);
      rows.of[i].sample(plane_[i], taps.data() + chunkStart, chunkCount, rowTap, chunk, column - chunkStart, count,
                        out);
    }
  }

  void shadeRun(const Tap* rowTaps, int column, int count, BandRows& rows, uint8_t* p) const {
    const TexelLayout layout = s_.inputs->planes[0].layout;
    if (s_.program == ShaderProgram::Copy && spans_.upright() && layout == TexelLayout::B8G8R8A8 &&
        rowTaps[0].weight == 0 && texelRuns_[0] && raster::unormRoundTripIsExact()) {
      // Texels land one to one on pixels: their bytes are the result.
      std::memcpy(p,
                  plane_[0].base + static_cast<size_t>(rowTaps[0].first) * plane_[0].pitch +
                      static_cast<size_t>(taps_[0][column].first) * 4,
                  static_cast<size_t>(count) * 4);
      return;
    }
    float channels[3][4][raster::kRowRun];
    for (int i = 0; i < planes_; ++i) {
      float* const out[4] = {channels[i][0], channels[i][1], channels[i][2], channels[i][3]};
      sample(i, rowTaps[i], column, count, rows, out);
    }
    const auto& matrix = s_.inputs->constants.matrix_;
    switch (s_.program) {
      case ShaderProgram::PlanarYuv:
      case ShaderProgram::Nv12: {
        // yuvFromSamples run by run.
        const float* cr = s_.program == ShaderProgram::Nv12 ? channels[1][1] : channels[2][0];
        raster::yuvToBgraRun(matrix, channels[0][0], channels[1][0], cr, count, p);
        return;
      }
      default: {
        const int last = plane_[0].channels - 1;
        const float* ch[4] = {channels[0][0], channels[0][std::min(1, last)], channels[0][std::min(2, last)],
                              channels[0][std::min(3, last)]};
        if (s_.program == ShaderProgram::Copy && layout == TexelLayout::B8G8R8A8) {
          raster::packBgraRun(ch[2], ch[1], ch[0], ch[3], count, p);
          return;
        }
        for (int n = 0; n < count; ++n, p += 4) {
          const float stored[4] = {ch[0][n], ch[1][n], ch[2][n], ch[3][n]};
          float c[4];
          colourOfEightBitTexel(layout, stored, c);
          if (s_.program == ShaderProgram::ColourFilter) {
            float filtered[4];
            colourFilterFromSample(s_.inputs->constants, c, filtered);
            writeBgra(filtered, p);
          } else {
            writeBgra(c, p);
          }
        }
        return;
      }
    }
  }

  const DrawSetup& s_;
  const raster::TriangleSpans& spans_;
  int planes_ = 1;
  raster::Plane8 plane_[3];
  std::vector<Tap> taps_[3];
  bool texelRuns_[3] = {};  // a plane's taps read consecutive texels alone
};

}  // namespace

void drawTriangle(const DrawSetup& s, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
  if (!s.target.base || !s.inputs) return;
  const raster::RasterVertex rv[3] = {{a.x, a.y, a.u, a.v}, {b.x, b.y, b.u, b.v}, {c.x, c.y, c.u, c.v}};
  raster::TriangleSpans spans;
  if (!spans.setup(rv[0], rv[1], rv[2], 0.5, raster::ClipRect{s.clipLeft, s.clipTop, s.clipRight, s.clipBottom}))
    return;
  const bool front = spans.clockwise() != s.frontCounterClockwise;
  if ((s.cull == D3D11_CULL_BACK && !front) || (s.cull == D3D11_CULL_FRONT && front)) return;
  FastQuad fast(s, spans);
  const bool useFast = d3d11FastDrawing && fast.prepare();
  raster::forEachRowBand(spans.firstRow(), spans.lastRow() + 1, spans.lastColumn() - spans.firstColumn() + 1,
                         [&](int first, int end) {
                           std::unique_ptr<FastQuad::BandRows> rows(useFast ? new FastQuad::BandRows : nullptr);
                           for (int y = first; y < end; ++y) {
                             int xs = 0, xe = -1;
                             if (!spans.span(y, &xs, &xe)) continue;
                             if (useFast)
                               fast.shadeSpan(y, xs, xe, *rows);
                             else
                               shadeGeneralSpan(s, spans, y, xs, xe);
                           }
                         });
}

}  // namespace platform::d3d11::detail
