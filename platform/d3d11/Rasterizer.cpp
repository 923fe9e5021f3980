#include "platform/d3d11/Rasterizer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/d3d11/ProgramMath.h"
#include "platform/d3d11/StandIn.h"
#include "platform/raster/FillAround.h"
#include "platform/raster/RowBands.h"
#include "platform/raster/RowPack.h"
#include "platform/raster/RowSampler.h"
#include "platform/raster/RowYuv.h"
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

int planesOf(ShaderProgram program) {
  switch (program) {
    case ShaderProgram::PlanarYuv: return 3;
    case ShaderProgram::Nv12: return 2;
    default: return 1;
  }
}

// What a draw's program needs beyond the setup, worked out once per draw.
struct ProgramSetup {
  // The YUV programs on 8-bit planes (three R8, or R8 and R8G8) with a matrix
  // that fits compute in fixed point (raster/RowYuv.h) when they write 8-bit
  // BGRA, on both paths.
  bool fixedYuv = false;
  raster::FixedYuvMatrix yuvMatrix;
};

ProgramSetup programSetup(const DrawSetup& s) {
  ProgramSetup setup;
  if ((s.program != ShaderProgram::PlanarYuv && s.program != ShaderProgram::Nv12) ||
      s.target.layout != TexelLayout::B8G8R8A8)
    return setup;
  for (int i = 0; i < planesOf(s.program); ++i) {
    const PlaneView& view = s.inputs->planes[i];
    const TexelLayout wanted = s.program == ShaderProgram::Nv12 && i == 1 ? TexelLayout::R8G8 : TexelLayout::R8;
    if (!view.base || view.width <= 0 || view.height <= 0 || view.layout != wanted) return setup;
  }
  setup.fixedYuv = raster::makeFixedYuvMatrix(s.inputs->constants.matrix_, &setup.yuvMatrix);
  return setup;
}

// The fixed-point YUV programs for the pixel at (u, v), as 0..1 levels.
void fixedYuvPixel(const DrawSetup& s, const ProgramSetup& setup, float u, float v, float out[4]) {
  const ProgramInputs& in = *s.inputs;
  const int32_t y = raster::sumToYuvSample(samplePlaneSum(in.planes[0], in.sampler, u, v, 0));
  const int32_t cb = raster::sumToYuvSample(samplePlaneSum(in.planes[1], in.sampler, u, v, 0));
  const int32_t cr =
      raster::sumToYuvSample(s.program == ShaderProgram::Nv12 ? samplePlaneSum(in.planes[1], in.sampler, u, v, 1)
                                                              : samplePlaneSum(in.planes[2], in.sampler, u, v, 0));
  for (int row = 0; row < 3; ++row)
    out[row] = static_cast<float>(raster::fixedYuvChannel(setup.yuvMatrix, row, y, cb, cr)) / 255.0f;
  out[3] = 1.0f;
}

// Runs the program over pixels xs..xe of row y, pixel by pixel.
void shadeGeneralSpan(const DrawSetup& s, const ProgramSetup& setup, const raster::TriangleSpans& spans, int y, int xs,
                      int xe) {
  const UINT bpp = bytesPerTexel(s.target.layout);
  uint8_t* p = s.target.base + static_cast<size_t>(y) * s.target.pitch + static_cast<size_t>(xs) * bpp;
  const bool readBack = s.blend.enable || s.blend.writeMask != D3D11_COLOR_WRITE_ENABLE_ALL;
  for (int x = xs; x <= xe; ++x, p += bpp) {
    float c[4];
    const float u = static_cast<float>(spans.u(x, y)), v = static_cast<float>(spans.v(x, y));
    if (setup.fixedYuv)
      fixedYuvPixel(s, setup, u, v, c);
    else
      runPixelProgram(s.program, *s.inputs, u, v, c);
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

// The fast path: an upright or quarter-turned quad drawn without blending or
// write mask from 8-bit planes into a B8G8R8A8 target, with the taps along
// the axis that varies across a row taken from a table (the same taps the
// per-pixel path computes) and the planes read a run at a time.
class FastQuad {
 public:
  // The taps come from the coordinates of `spans`; the tables cover columns
  // firstColumn .. lastColumn.
  FastQuad(const DrawSetup& s, const ProgramSetup& setup, const raster::TriangleSpans& spans, int firstColumn,
           int lastColumn)
      : s_(s), setup_(setup), spans_(spans), x0_(firstColumn), x1_(lastColumn) {}

  bool prepare() {
    if (s_.blend.enable || s_.blend.writeMask != D3D11_COLOR_WRITE_ENABLE_ALL ||
        s_.target.layout != TexelLayout::B8G8R8A8 || !(spans_.upright() || spans_.turned()) || x0_ > x1_)
      return false;
    switch (s_.program) {
      case ShaderProgram::Copy:
      case ShaderProgram::ColourFilter: break;
      // The YUV programs run here only in fixed point.
      case ShaderProgram::PlanarYuv:
      case ShaderProgram::Nv12:
        if (!setup_.fixedYuv) return false;
        break;
      default: return false;
    }
    planes_ = planesOf(s_.program);
    for (int i = 0; i < planes_; ++i) {
      const PlaneView& view = s_.inputs->planes[i];
      if (!view.base || view.width <= 0 || view.height <= 0 || !isEightBitLayout(view.layout)) return false;
      const int bytes = static_cast<int>(bytesPerTexel(view.layout));
      plane_[i] = raster::Plane8{view.base, view.pitch, view.width, view.height, bytes, bytes};
      taps_[i].resize(static_cast<size_t>(x1_ - x0_ + 1));
      for (int x = x0_; x <= x1_; ++x) taps_[i][x - x0_] = columnTapOf(spans_, i, x);
    }
    for (int i = 0; i < planes_; ++i)
      texelRuns_[i] = raster::isTexelRun(taps_[i].data(), static_cast<int>(taps_[i].size()));
    return true;
  }

  // Whether another triangle of the draw reads, at each of its pixels, the
  // very taps the tables and this triangle's rows give there (the other half
  // of a quad does): then one pass draws both.
  bool agrees(const raster::TriangleSpans& other) const {
    if (other.upright() != spans_.upright() || other.turned() != spans_.turned() || other.firstColumn() < x0_ ||
        other.lastColumn() > x1_)
      return false;
    for (int i = 0; i < planes_; ++i) {
      for (int x = other.firstColumn(); x <= other.lastColumn(); ++x)
        if (!(columnTapOf(other, i, x) == taps_[i][x - x0_])) return false;
      for (int y = other.firstRow(); y <= other.lastRow(); ++y)
        if (!(rowTapOf(other, i, y) == rowTapOf(spans_, i, y))) return false;
    }
    return true;
  }

  // Rows a band has filtered across, one per plane (each band keeps its own).
  struct BandRows {
    raster::AcrossRows of[3];
  };

  void shadeSpan(int y, int xs, int xe, BandRows& rows) const {
    Tap rowTaps[3];
    for (int i = 0; i < planes_; ++i) rowTaps[i] = rowTapOf(spans_, i, y);
    uint8_t* row = s_.target.base + static_cast<size_t>(y) * s_.target.pitch;
    // Runs end where chunks of kRowRun columns of the tables end, so that
    // each band's filtered rows serve the same chunk on every row.
    const int base = x0_;
    for (int x = xs; x <= xe;) {
      const int chunk = (x - base) / raster::kRowRun;
      const int end = std::min(xe + 1, base + (chunk + 1) * raster::kRowRun);
      shadeRun(rowTaps, x - base, end - x, rows, row + static_cast<size_t>(x) * 4);
      x = end;
    }
  }

 private:
  // The taps of plane i for column x (along the axis that varies across a
  // row) and for row y, from the coordinates of `t`.
  Tap columnTapOf(const raster::TriangleSpans& t, int i, int x) const {
    const SamplerSetup& sampler = s_.inputs->sampler;
    return spans_.upright() ? samplerTap(sampler, static_cast<float>(t.u(x, 0)), plane_[i].width, sampler.addressU)
                            : samplerTap(sampler, static_cast<float>(t.v(x, 0)), plane_[i].height, sampler.addressV);
  }
  Tap rowTapOf(const raster::TriangleSpans& t, int i, int y) const {
    const SamplerSetup& sampler = s_.inputs->sampler;
    return spans_.upright() ? samplerTap(sampler, static_cast<float>(t.v(0, y)), plane_[i].height, sampler.addressV)
                            : samplerTap(sampler, static_cast<float>(t.u(0, y)), plane_[i].width, sampler.addressU);
  }

  // The sums of plane i for `count` pixels from table column `column`.
  void sample(int i, const Tap& rowTap, int column, int count, BandRows& rows, int32_t* out) const {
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

  // Where plane i reads its texels alone for this run, or null.
  const uint8_t* texelRunOf(int i, const Tap& rowTap, int column) const {
    if (!spans_.upright() || !texelRuns_[i] || rowTap.weight != 0 || plane_[i].channels != 1) return nullptr;
    return plane_[i].base + static_cast<size_t>(rowTap.first) * plane_[i].pitch + taps_[i][column].first;
  }

  // The YUV samples of channel `channel` of plane i.
  void yuvSamples(int i, int channel, const Tap& rowTap, int column, int count, BandRows& rows, int16_t* out) const {
    if (const uint8_t* texels = texelRunOf(i, rowTap, column)) {
      raster::texelsToYuvSamples(texels, count, out);
      return;
    }
    if (spans_.upright() && plane_[i].channels == 1) {
      const int chunk = column / raster::kRowRun, chunkStart = chunk * raster::kRowRun;
      const int chunkCount = std::min(raster::kRowRun, static_cast<int>(taps_[i].size()) - chunkStart);
      rows.of[i].sampleYuv(plane_[i], taps_[i].data() + chunkStart, chunkCount, rowTap, chunk, column - chunkStart,
                           count, out);
      return;
    }
    int32_t sums[raster::kRowRun * 2];
    sample(i, rowTap, column, count, rows, sums);
    raster::sumsToYuvSamples(sums + channel, plane_[i].channels, count, out);
  }

  void shadeYuvRun(const Tap* rowTaps, int column, int count, BandRows& rows, uint8_t* p) const {
    int16_t samples[3][raster::kRowRun];
    if (s_.program == ShaderProgram::Nv12) {
      // U and V interleaved in one plane.
      yuvSamples(1, 0, rowTaps[1], column, count, rows, samples[1]);
      yuvSamples(1, 1, rowTaps[1], column, count, rows, samples[2]);
    } else {
      yuvSamples(1, 0, rowTaps[1], column, count, rows, samples[1]);
      yuvSamples(2, 0, rowTaps[2], column, count, rows, samples[2]);
    }
    // Luma texels read alone go into the conversion as they are.
    if (const uint8_t* luma = texelRunOf(0, rowTaps[0], column)) {
      raster::fixedYuvToBgraRun(setup_.yuvMatrix, luma, samples[1], samples[2], count, p);
    } else {
      yuvSamples(0, 0, rowTaps[0], column, count, rows, samples[0]);
      raster::fixedYuvToBgraRun(setup_.yuvMatrix, samples[0], samples[1], samples[2], count, p);
    }
  }

  void shadeRun(const Tap* rowTaps, int column, int count, BandRows& rows, uint8_t* p) const {
    if (s_.program == ShaderProgram::PlanarYuv || s_.program == ShaderProgram::Nv12) {
      shadeYuvRun(rowTaps, column, count, rows, p);
      return;
    }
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
    if (s_.program == ShaderProgram::Copy && layout == TexelLayout::B8G8R8A8) {
      // The texel's bytes in their own order are the pixel's.
      if (spans_.upright() && !(texelRuns_[0] && rowTaps[0].weight == 0)) {
        const int chunk = column / raster::kRowRun, chunkStart = chunk * raster::kRowRun;
        const int chunkCount = std::min(raster::kRowRun, static_cast<int>(taps_[0].size()) - chunkStart);
        rows.of[0].sampleUnorm8(plane_[0], taps_[0].data() + chunkStart, chunkCount, rowTaps[0], chunk,
                                column - chunkStart, count, p);
      } else {
        int32_t sums[raster::kRowRun * 4];
        sample(0, rowTaps[0], column, count, rows, sums);
        raster::sumsToUnorm8(sums, count * 4, p);
      }
      return;
    }
    int32_t sums[raster::kRowRun * raster::kMaxChannels];
    sample(0, rowTaps[0], column, count, rows, sums);
    const int channels = plane_[0].channels;
    for (int n = 0; n < count; ++n, p += 4) {
      float stored[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      for (int c = 0; c < channels; ++c)
        stored[c] = raster::blended8ToFloat(static_cast<uint32_t>(sums[n * channels + c]));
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
  }

  const DrawSetup& s_;
  const ProgramSetup& setup_;
  const raster::TriangleSpans& spans_;
  int x0_ = 0, x1_ = -1;
  int planes_ = 1;
  raster::Plane8 plane_[3];
  std::vector<Tap> taps_[3];
  bool texelRuns_[3] = {};  // a plane's taps read consecutive texels alone
};

}  // namespace

namespace {

void drawSpans(const DrawSetup& s, const ProgramSetup& setup, const raster::TriangleSpans& spans) {
  FastQuad fast(s, setup, spans, spans.firstColumn(), spans.lastColumn());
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
                               shadeGeneralSpan(s, setup, spans, y, xs, xe);
                           }
                         });
}

// Triangles that read the same taps (the halves of a quad) drawn in one
// pass on the fast path, each row over the runs they cover together: a band
// then filters each source row across once for the whole row rather than
// once per triangle, and the rows are spread over the workers once. False
// (nothing drawn) when the draw is not one for it.
bool drawTogether(const DrawSetup& s, const ProgramSetup& setup,
                  const std::vector<const raster::TriangleSpans*>& drawn) {
  if (!d3d11FastDrawing || drawn.size() < 2) return false;
  const auto [x0, x1, y0, y1] = raster::coveredBox(drawn);
  FastQuad fast(s, setup, *drawn[0], x0, x1);
  if (!fast.prepare()) return false;
  for (size_t i = 1; i < drawn.size(); ++i)
    if (!fast.agrees(*drawn[i])) return false;
  raster::forEachRowBand(y0, y1 + 1, x1 - x0 + 1, [&](int first, int end) {
    FastQuad::BandRows rows;
    std::vector<std::pair<int, int>> runs;
    for (int y = first; y < end; ++y) {
      raster::coveredRuns(drawn, y, runs);
      for (const auto& [xs, xe] : runs) fast.shadeSpan(y, xs, xe, rows);
    }
  });
  return true;
}

}  // namespace

namespace {

// The spans of the triangles a draw draws (not culled, not empty).
struct DrawnTriangles {
  std::vector<std::array<raster::RasterVertex, 3>> corners;
  std::vector<raster::TriangleSpans> spans;
  std::vector<const raster::TriangleSpans*> drawn;

  DrawnTriangles(const DrawSetup& s, const std::vector<Triangle>& triangles)
      : corners(triangles.size()), spans(triangles.size()) {
    const raster::ClipRect clip{s.clipLeft, s.clipTop, s.clipRight, s.clipBottom};
    for (size_t i = 0; i < triangles.size(); ++i) {
      for (int k = 0; k < 3; ++k) {
        const ScreenVertex& v = triangles[i].v[k];
        corners[i][k] = raster::RasterVertex{v.x, v.y, v.u, v.v};
      }
      if (!spans[i].setup(corners[i][0], corners[i][1], corners[i][2], 0.5, clip)) continue;
      const bool front = spans[i].clockwise() != s.frontCounterClockwise;
      if ((s.cull == D3D11_CULL_BACK && !front) || (s.cull == D3D11_CULL_FRONT && front)) continue;
      drawn.push_back(&spans[i]);
    }
  }
};

}  // namespace

bool drawsWholeTexelCopy(const DrawSetup& s, const std::vector<Triangle>& triangles) {
  if (!d3d11FastDrawing || !s.inputs) return false;
  const PlaneView& plane = s.inputs->planes[0];
  if (!s.target.base || !plane.base || plane.width != s.target.width || plane.height != s.target.height ||
      plane.layout != s.target.layout || !raster::unormRoundTripIsExact())
    return false;
  const DrawnTriangles t(s, triangles);
  if (t.drawn.empty()) return false;
  const SamplerSetup& sampler = s.inputs->sampler;
  for (const raster::TriangleSpans* spans : t.drawn) {
    if (!spans->upright()) return false;
    for (int x = spans->firstColumn(); x <= spans->lastColumn(); ++x) {
      const Tap tap = samplerTap(sampler, static_cast<float>(spans->u(x, 0)), plane.width, sampler.addressU);
      if (tap.first != x || tap.weight != 0) return false;
    }
    for (int y = spans->firstRow(); y <= spans->lastRow(); ++y) {
      const Tap tap = samplerTap(sampler, static_cast<float>(spans->v(0, y)), plane.height, sampler.addressV);
      if (tap.first != y || tap.weight != 0) return false;
    }
  }
  return raster::coversTarget(t.drawn, s.target.width, s.target.height);
}

void drawTriangles(const DrawSetup& s, const std::vector<Triangle>& triangles, const uint8_t* fill) {
  if (!s.target.base || !s.inputs) return;
  const DrawnTriangles t(s, triangles);
  const std::vector<const raster::TriangleSpans*>& drawn = t.drawn;
  if (fill)
    raster::fillAround(raster::Target32{s.target.base, s.target.pitch, s.target.width, s.target.height}, drawn, fill);
  const ProgramSetup setup = programSetup(s);
  if (drawTogether(s, setup, drawn)) return;
  for (const raster::TriangleSpans* spans : drawn) drawSpans(s, setup, *spans);
}

}  // namespace platform::d3d11::detail
