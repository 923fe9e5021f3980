// Triangle drawing and the pixel programs of the stand-in. Pixel centres lie
// at integer coordinates and edges follow the top-left rule, so a quad from
// (-0.5, -0.5) to (W - 0.5, H - 0.5) with texture coordinates 0..1 maps the
// texels of a W x H texture one to one onto pixels 0..W-1, 0..H-1.
//
// Two paths give the same pixels: the general one evaluates the texture
// coordinates, taps and program pixel by pixel; the fast one serves an
// upright or quarter-turned quad drawn without blending from 8-bit textures,
// where the taps along one axis are the same for every row, so they come
// from a table and the planes are read a run of pixels at a time (a plain
// copy when texels land one to one on pixels). Both spread the rows over the
// row-band workers, and both compute the YUV program on L8 planes in the same
// fixed point (raster/RowYuv.h).
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/d3d9/Objects.h"
#include "platform/raster/FillAround.h"
#include "platform/raster/RowBands.h"
#include "platform/raster/RowPack.h"
#include "platform/raster/RowSampler.h"
#include "platform/raster/RowYuv.h"
#include "platform/raster/Taps.h"
#include "platform/raster/TriangleSpans.h"

namespace platform::d3d9 {
namespace {
std::atomic<bool> d3d9FastDrawing{true};
}  // namespace

void setFastDrawing(bool enabled) { d3d9FastDrawing = enabled; }

}  // namespace platform::d3d9

namespace platform::d3d9::detail {
namespace {

using raster::Tap;

raster::Addressing addressingOf(DWORD mode) {
  return mode == D3DTADDRESS_CLAMP ? raster::Addressing::Clamp : raster::Addressing::Wrap;
}

bool isSampledFormat(D3DFORMAT format) {
  return format == D3DFMT_L8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

bool isLinear(const SamplerState& state) {
  return state.magFilter == D3DTEXF_LINEAR || state.minFilter == D3DTEXF_LINEAR;
}

Tap tapAlong(const SamplerState& state, float coordinate, int size, DWORD mode) {
  const float at = coordinate * static_cast<float>(size);
  return isLinear(state) ? raster::linearTap(at, size, addressingOf(mode))
                         : raster::pointTap(at, size, addressingOf(mode));
}

raster::Plane8 planeOf(const SurfaceImpl& s) {
  const bool grey = s.format() == D3DFMT_L8;
  return raster::Plane8{s.bits(),     s.pitch(),   static_cast<int>(s.width()), static_cast<int>(s.height()),
                        grey ? 1 : 4, grey ? 1 : 4};
}

// (r, g, b, a) from the channels of one texel as stored (L, or B, G, R, A).
inline void colourOf(D3DFORMAT format, float c0, float c1, float c2, float c3, float out[4]) {
  if (format == D3DFMT_L8) {
    out[0] = out[1] = out[2] = c0;
    out[3] = 1.0f;
    return;
  }
  out[0] = c2;
  out[1] = c1;
  out[2] = c0;
  out[3] = format == D3DFMT_A8R8G8B8 ? c3 : 1.0f;
}

float saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }

inline void yuvProgram(const float (*k)[4], float y, float cb, float cr, float out[4]) {
  const float in[4] = {y, cb, cr, 1.0f};
  for (int r = 0; r < 3; ++r) out[r] = k[r][0] * in[0] + k[r][1] * in[1] + k[r][2] * in[2] + k[r][3] * in[3];
  out[3] = 1.0f;
}

inline void colourProgram(const float (*k)[4], const float c[4], float out[4]) {
  float m[4];
  for (int j = 0; j < 4; ++j) m[j] = c[0] * k[0][j] + c[1] * k[1][j] + c[2] * k[2][j] + c[3] * k[3][j];
  const float contrast = k[4][0];
  const float brightness = raster::floorExact(1.28f * k[5][0]);
  for (int j = 0; j < 3; ++j) {
    const float t = (m[j] + brightness / 255.0f - 0.5f) * (contrast * 0.01f);
    out[j] = saturate(raster::floorExact(255.0f * t) / 255.0f + 0.5f);
  }
  out[3] = m[3];
}

// What a draw's program needs beyond the pipeline, worked out once per draw.
struct ProgramSetup {
  // The YUV program on three L8 planes with a matrix that fits computes in
  // fixed point (raster/RowYuv.h), on both paths.
  bool fixedYuv = false;
  raster::FixedYuvMatrix yuvMatrix;
};

ProgramSetup programSetup(const PipelineState& st) {
  ProgramSetup setup;
  if (st.program != PixelProgram::Yuv) return setup;
  for (const Sampler& sampler : st.samplers)
    if (!sampler.surface || !sampler.surface->valid() || sampler.surface->format() != D3DFMT_L8) return setup;
  setup.fixedYuv = raster::makeFixedYuvMatrix(st.constants, &setup.yuvMatrix);
  return setup;
}

void runProgram(const PipelineState& st, const ProgramSetup& setup, float u, float v, float out[4]) {
  switch (st.program) {
    case PixelProgram::Copy:
      st.samplers[0].sample(u, v, out);
      return;
    case PixelProgram::Yuv: {
      if (setup.fixedYuv) {
        const int32_t y = raster::sumToYuvSample(st.samplers[0].sampleSum(u, v));
        const int32_t cb = raster::sumToYuvSample(st.samplers[1].sampleSum(u, v));
        const int32_t cr = raster::sumToYuvSample(st.samplers[2].sampleSum(u, v));
        for (int row = 0; row < 3; ++row)
          out[row] = static_cast<float>(raster::fixedYuvChannel(setup.yuvMatrix, row, y, cb, cr)) / 255.0f;
        out[3] = 1.0f;
        return;
      }
      float y[4], cb[4], cr[4];
      st.samplers[0].sample(u, v, y);
      st.samplers[1].sample(u, v, cb);
      st.samplers[2].sample(u, v, cr);
      yuvProgram(st.constants, y[0], cb[0], cr[0], out);
      return;
    }
    case PixelProgram::Colour: {
      float c[4];
      st.samplers[0].sample(u, v, c);
      colourProgram(st.constants, c, out);
      return;
    }
  }
}

float blendFactor(DWORD mode, float srcAlpha) {
  switch (mode) {
    case D3DBLEND_ZERO:
      return 0.0f;
    case D3DBLEND_SRCALPHA:
      return srcAlpha;
    case D3DBLEND_INVSRCALPHA:
      return 1.0f - srcAlpha;
    default:
      return 1.0f;
  }
}

inline void writePixel(const float c[4], bool writeAlpha, uint8_t* p) {
  p[0] = raster::toUnorm8(c[2]);
  p[1] = raster::toUnorm8(c[1]);
  p[2] = raster::toUnorm8(c[0]);
  p[3] = writeAlpha ? raster::toUnorm8(c[3]) : 0xFF;
}

void shadeGeneralSpan(const PipelineState& st, const ProgramSetup& setup, const raster::TriangleSpans& spans,
                      bool writeAlpha, int y, int xs, int xe, uint8_t* p) {
  for (int x = xs; x <= xe; ++x, p += 4) {
    float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    runProgram(st, setup, static_cast<float>(spans.u(x, y)), static_cast<float>(spans.v(x, y)), c);
    if (st.blend) {
      const float dst[4] = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, writeAlpha ? p[3] / 255.0f : 1.0f};
      const float sa = saturate(c[3]);
      const float fs = blendFactor(st.srcBlend, sa), fd = blendFactor(st.destBlend, sa);
      for (int i = 0; i < 4; ++i) c[i] = saturate(c[i]) * fs + dst[i] * fd;
    }
    writePixel(c, writeAlpha, p);
  }
}

// The fast path's view of one sampled stage: the taps along the axis that
// varies across a row, per column of the triangle's bounding box.
struct StageTable {
  const SurfaceImpl* surface = nullptr;
  raster::Plane8 plane;
  std::vector<Tap> columnTaps;
  bool texelRun = false;  // the taps read consecutive texels alone
};

class FastQuad {
 public:
  // The taps come from the coordinates of `spans`; the tables cover columns
  // firstColumn .. lastColumn.
  FastQuad(const PipelineState& st, const ProgramSetup& setup, const raster::TriangleSpans& spans, int firstColumn,
           int lastColumn)
      : st_(st), setup_(setup), spans_(spans), x0_(firstColumn), x1_(lastColumn) {}

  // False when the draw is not one the fast path serves.
  bool prepare() {
    if (st_.blend || !(spans_.upright() || spans_.turned()) || x0_ > x1_) return false;
    // The YUV program runs here only in fixed point.
    if (st_.program == PixelProgram::Yuv && !setup_.fixedYuv) return false;
    stages_ = st_.program == PixelProgram::Yuv ? 3 : 1;
    for (int i = 0; i < stages_; ++i) {
      const Sampler& sampler = st_.samplers[i];
      if (!sampler.surface || !sampler.surface->valid() || !isSampledFormat(sampler.surface->format())) return false;
      StageTable& t = tables_[i];
      t.surface = sampler.surface;
      t.plane = planeOf(*sampler.surface);
      t.columnTaps.resize(static_cast<size_t>(x1_ - x0_ + 1));
      for (int x = x0_; x <= x1_; ++x) t.columnTaps[x - x0_] = columnTapOf(spans_, i, x);
      t.texelRun = raster::isTexelRun(t.columnTaps.data(), static_cast<int>(t.columnTaps.size()));
    }
    return true;
  }

  // Whether another triangle of the draw reads, at each of its pixels, the
  // very taps the tables and this triangle's rows give there (the other half
  // of a quad does): then one pass draws both.
  bool agrees(const raster::TriangleSpans& other) const {
    if (other.upright() != spans_.upright() || other.turned() != spans_.turned() || other.firstColumn() < x0_ ||
        other.lastColumn() > x1_)
      return false;
    for (int i = 0; i < stages_; ++i) {
      for (int x = other.firstColumn(); x <= other.lastColumn(); ++x)
        if (!(columnTapOf(other, i, x) == tables_[i].columnTaps[x - x0_])) return false;
      for (int y = other.firstRow(); y <= other.lastRow(); ++y)
        if (!(rowTapOf(other, i, y) == rowTapOf(spans_, i, y))) return false;
    }
    return true;
  }

  // Rows a band has filtered across, one per stage (each band keeps its own).
  struct BandRows {
    raster::AcrossRows of[3];
  };

  void shadeSpan(int y, int xs, int xe, bool writeAlpha, BandRows& rows, uint8_t* p) const {
    Tap rowTaps[3];
    for (int i = 0; i < stages_; ++i) rowTaps[i] = rowTapOf(spans_, i, y);
    // Runs end where chunks of kRowRun columns of the tables end, so that
    // each band's filtered rows serve the same chunk on every row.
    const int base = x0_;
    for (int x = xs; x <= xe;) {
      const int chunk = (x - base) / raster::kRowRun;
      const int end = std::min(xe + 1, base + (chunk + 1) * raster::kRowRun);
      shadeRun(rowTaps, x - base, end - x, writeAlpha, rows, p + static_cast<size_t>(x - xs) * 4);
      x = end;
    }
  }

 private:
  bool upright() const { return spans_.upright(); }

  // The taps of stage i for column x (along the axis that varies across a
  // row) and for row y, from the coordinates of `s`.
  Tap columnTapOf(const raster::TriangleSpans& s, int i, int x) const {
    const Sampler& sampler = st_.samplers[i];
    const raster::Plane8& plane = tables_[i].plane;
    return upright() ? tapAlong(sampler.state, static_cast<float>(s.u(x, 0)), plane.width, sampler.state.addressU)
                     : tapAlong(sampler.state, static_cast<float>(s.v(x, 0)), plane.height, sampler.state.addressV);
  }
  Tap rowTapOf(const raster::TriangleSpans& s, int i, int y) const {
    const Sampler& sampler = st_.samplers[i];
    const raster::Plane8& plane = tables_[i].plane;
    return upright() ? tapAlong(sampler.state, static_cast<float>(s.v(0, y)), plane.height, sampler.state.addressV)
                     : tapAlong(sampler.state, static_cast<float>(s.u(0, y)), plane.width, sampler.state.addressU);
  }

  // The sums of stage `stage` for `count` pixels from table column `column`.
  void sample(int stage, const Tap& rowTap, int column, int count, BandRows& rows, int32_t* out) const {
    const StageTable& t = tables_[stage];
    if (!upright()) {
      raster::sampleDown(t.plane, rowTap, t.columnTaps.data() + column, count, out);
    } else if (t.texelRun && rowTap.weight == 0) {
      raster::sampleTexelRun(t.plane, rowTap.first, t.columnTaps[column].first, count, out);
    } else {
      const int chunk = column / raster::kRowRun, chunkStart = chunk * raster::kRowRun;
      const int chunkCount = std::min(raster::kRowRun, static_cast<int>(t.columnTaps.size()) - chunkStart);
      rows.of[stage].sample(t.plane, t.columnTaps.data() + chunkStart, chunkCount, rowTap, chunk, column - chunkStart,
                            count, out);
    }
  }

  // The UNORM bytes of every channel of stage 0 (what the copy program
  // writes), straight from the filtered rows where it can.
  void unorm8Bytes(const Tap& rowTap, int column, int count, BandRows& rows, uint8_t* out) const {
    const StageTable& t = tables_[0];
    if (upright() && !(t.texelRun && rowTap.weight == 0)) {
      const int chunk = column / raster::kRowRun, chunkStart = chunk * raster::kRowRun;
      const int chunkCount = std::min(raster::kRowRun, static_cast<int>(t.columnTaps.size()) - chunkStart);
      rows.of[0].sampleUnorm8(t.plane, t.columnTaps.data() + chunkStart, chunkCount, rowTap, chunk, column - chunkStart,
                              count, out);
      return;
    }
    int32_t sums[raster::kRowRun * raster::kMaxChannels];
    sample(0, rowTap, column, count, rows, sums);
    raster::sumsToUnorm8(sums, count * t.plane.channels, out);
  }

  // Where stage `stage` reads its texels alone for this run, or null.
  const uint8_t* texelRunOf(int stage, const Tap& rowTap, int column) const {
    const StageTable& t = tables_[stage];
    if (!upright() || !t.texelRun || rowTap.weight != 0) return nullptr;
    return t.plane.base + static_cast<size_t>(rowTap.first) * t.plane.pitch + t.columnTaps[column].first;
  }

  // The YUV samples of stage `stage` (an L8 plane).
  void yuvSamples(int stage, const Tap& rowTap, int column, int count, BandRows& rows, int16_t* out) const {
    const StageTable& t = tables_[stage];
    if (const uint8_t* texels = texelRunOf(stage, rowTap, column)) {
      raster::texelsToYuvSamples(texels, count, out);
    } else if (upright()) {
      const int chunk = column / raster::kRowRun, chunkStart = chunk * raster::kRowRun;
      const int chunkCount = std::min(raster::kRowRun, static_cast<int>(t.columnTaps.size()) - chunkStart);
      rows.of[stage].sampleYuv(t.plane, t.columnTaps.data() + chunkStart, chunkCount, rowTap, chunk,
                               column - chunkStart, count, out);
    } else {
      int32_t sums[raster::kRowRun];
      raster::sampleDown(t.plane, rowTap, t.columnTaps.data() + column, count, sums);
      raster::sumsToYuvSamples(sums, 1, count, out);
    }
  }

  void shadeRun(const Tap* rowTaps, int column, int count, bool writeAlpha, BandRows& rows, uint8_t* p) const {
    if (st_.program == PixelProgram::Yuv) {
      // Alpha is 1: 0xFF whether the target keeps it or not. Luma texels
      // read alone go into the conversion as they are.
      int16_t samples[3][raster::kRowRun];
      for (int i = 1; i < 3; ++i) yuvSamples(i, rowTaps[i], column, count, rows, samples[i]);
      if (const uint8_t* luma = texelRunOf(0, rowTaps[0], column)) {
        raster::fixedYuvToBgraRun(setup_.yuvMatrix, luma, samples[1], samples[2], count, p);
      } else {
        yuvSamples(0, rowTaps[0], column, count, rows, samples[0]);
        raster::fixedYuvToBgraRun(setup_.yuvMatrix, samples[0], samples[1], samples[2], count, p);
      }
      return;
    }
    const StageTable& t0 = tables_[0];
    const D3DFORMAT format = t0.surface->format();
    if (st_.program == PixelProgram::Copy && upright() && format != D3DFMT_L8 && rowTaps[0].weight == 0 &&
        t0.texelRun && raster::unormRoundTripIsExact()) {
      // Texels land one to one on pixels: their bytes are the result.
      const uint8_t* src = t0.plane.base + static_cast<size_t>(rowTaps[0].first) * t0.plane.pitch +
                           static_cast<size_t>(t0.columnTaps[column].first) * 4;
      if (writeAlpha && format == D3DFMT_A8R8G8B8)
        std::memcpy(p, src, static_cast<size_t>(count) * 4);
      else
        raster::copyOpaqueRun(src, count, p);
      return;
    }
    if (st_.program == PixelProgram::Copy) {
      // colourOf, run by run: L8 is grey, the others keep their byte order;
      // alpha is 1 (0xFF) unless both texture and target keep it.
      if (format == D3DFMT_L8) {
        uint8_t grey[raster::kRowRun];
        unorm8Bytes(rowTaps[0], column, count, rows, grey);
        raster::greyToBgra(grey, count, p);
        return;
      }
      unorm8Bytes(rowTaps[0], column, count, rows, p);
      if (!(writeAlpha && format == D3DFMT_A8R8G8B8)) raster::copyOpaqueRun(p, count, p);
      return;
    }
    int32_t sums[raster::kRowRun * raster::kMaxChannels];
    sample(0, rowTaps[0], column, count, rows, sums);
    const int channels = t0.plane.channels;
    for (int n = 0; n < count; ++n, p += 4) {
      float stored[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      for (int c = 0; c < channels; ++c)
        stored[c] = raster::blended8ToFloat(static_cast<uint32_t>(sums[n * channels + c]));
      float colour[4], filtered[4];
      colourOf(format, stored[0], stored[1], stored[2], stored[3], colour);
      colourProgram(st_.constants, colour, filtered);
      writePixel(filtered, writeAlpha, p);
    }
  }

  const PipelineState& st_;
  const ProgramSetup& setup_;
  const raster::TriangleSpans& spans_;
  int x0_ = 0, x1_ = -1;
  int stages_ = 1;
  StageTable tables_[3];
};

}  // namespace

int32_t Sampler::sampleSum(float u, float v) const {
  const raster::Plane8 plane = planeOf(*surface);
  const Tap tx = tapAlong(state, u, plane.width, state.addressU);
  const Tap ty = tapAlong(state, v, plane.height, state.addressV);
  const uint8_t* a = plane.base + static_cast<size_t>(ty.first) * plane.pitch;
  const uint8_t* b = plane.base + static_cast<size_t>(ty.second) * plane.pitch;
  return static_cast<int32_t>(raster::blend8(a[tx.first], a[tx.second], b[tx.first], b[tx.second], tx, ty));
}

void Sampler::sample(float u, float v, float out[4]) const {
  if (!surface || !surface->valid() || !isSampledFormat(surface->format())) {
    // An unbound stage (or one of a format the programs cannot read) reads
    // as opaque black.
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    return;
  }
  const raster::Plane8 plane = planeOf(*surface);
  const Tap tx = tapAlong(state, u, plane.width, state.addressU);
  const Tap ty = tapAlong(state, v, plane.height, state.addressV);
  const uint8_t* a = plane.base + static_cast<size_t>(ty.first) * plane.pitch;
  const uint8_t* b = plane.base + static_cast<size_t>(ty.second) * plane.pitch;
  const size_t xa = static_cast<size_t>(tx.first) * plane.texelBytes,
               xb = static_cast<size_t>(tx.second) * plane.texelBytes;
  float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < plane.channels; ++i)
    c[i] = raster::blended8ToFloat(raster::blend8(a[xa + i], a[xb + i], b[xa + i], b[xb + i], tx, ty));
  colourOf(surface->format(), c[0], c[1], c[2], c[3], out);
}

namespace {

void drawSpans(const PipelineState& st, const ProgramSetup& setup, SurfaceImpl& target,
               const raster::TriangleSpans& spans) {
  const bool writeAlpha = target.format() == D3DFMT_A8R8G8B8;
  FastQuad fast(st, setup, spans, spans.firstColumn(), spans.lastColumn());
  const bool useFast = d3d9FastDrawing && fast.prepare();
  const int64_t width = spans.lastColumn() - spans.firstColumn() + 1;
  uint8_t* bits = target.bits();
  raster::forEachRowBand(spans.firstRow(), spans.lastRow() + 1, width, [&](int first, int end) {
    std::unique_ptr<FastQuad::BandRows> rows(useFast ? new FastQuad::BandRows : nullptr);
    for (int y = first; y < end; ++y) {
      int xs = 0, xe = -1;
      if (!spans.span(y, &xs, &xe)) continue;
      uint8_t* p = bits + static_cast<size_t>(y) * target.pitch() + static_cast<size_t>(xs) * 4;
      if (useFast)
        fast.shadeSpan(y, xs, xe, writeAlpha, *rows, p);
      else
        shadeGeneralSpan(st, setup, spans, writeAlpha, y, xs, xe, p);
    }
  });
}

// Triangles that read the same taps (the halves of a quad) drawn in one
// pass on the fast path, each row over the runs they cover together: a band
// then filters each source row across once for the whole row rather than
// once per triangle, and the rows are spread over the workers once. False
// (nothing drawn) when the draw is not one for it.
bool drawTogether(const PipelineState& st, const ProgramSetup& setup, SurfaceImpl& target,
                  const std::vector<const raster::TriangleSpans*>& drawn) {
  if (!d3d9FastDrawing || drawn.size() < 2) return false;
  const auto [x0, x1, y0, y1] = raster::coveredBox(drawn);
  FastQuad fast(st, setup, *drawn[0], x0, x1);
  if (!fast.prepare()) return false;
  for (size_t i = 1; i < drawn.size(); ++i)
    if (!fast.agrees(*drawn[i])) return false;
  const bool writeAlpha = target.format() == D3DFMT_A8R8G8B8;
  uint8_t* bits = target.bits();
  raster::forEachRowBand(y0, y1 + 1, x1 - x0 + 1, [&](int first, int end) {
    FastQuad::BandRows rows;
    std::vector<std::pair<int, int>> runs;
    for (int y = first; y < end; ++y) {
      raster::coveredRuns(drawn, y, runs);
      for (const auto& [xs, xe] : runs)
        fast.shadeSpan(y, xs, xe, writeAlpha, rows,
                       bits + static_cast<size_t>(y) * target.pitch() + static_cast<size_t>(xs) * 4);
    }
  });
  return true;
}

}  // namespace

namespace {

// The surface a draw copies whole and texel for texel onto a target of its
// size (an opaque copy program whose every pixel reads the texel at its own
// place alone), or null.
const SurfaceImpl* wholeCopySource(const PipelineState& st, const SurfaceImpl& target,
                                   const std::vector<const raster::TriangleSpans*>& drawn) {
  const Sampler& sampler = st.samplers[0];
  const SurfaceImpl* source = sampler.surface;
  if (st.program != PixelProgram::Copy || st.blend || !source || source == &target || !source->valid() ||
      !isRgbFormat(source->format()) || source->width() != target.width() || source->height() != target.height() ||
      !raster::unormRoundTripIsExact() || drawn.empty())
    return nullptr;
  const int w = static_cast<int>(target.width()), h = static_cast<int>(target.height());
  for (const raster::TriangleSpans* t : drawn) {
    if (!t->upright()) return nullptr;
    for (int x = t->firstColumn(); x <= t->lastColumn(); ++x) {
      const Tap tap = tapAlong(sampler.state, static_cast<float>(t->u(x, 0)), w, sampler.state.addressU);
      if (tap.first != x || tap.weight != 0) return nullptr;
    }
    for (int y = t->firstRow(); y <= t->lastRow(); ++y) {
      const Tap tap = tapAlong(sampler.state, static_cast<float>(t->v(0, y)), h, sampler.state.addressV);
      if (tap.first != y || tap.weight != 0) return nullptr;
    }
  }
  return raster::coversTarget(drawn, w, h) ? source : nullptr;
}

}  // namespace

void drawTriangles(const PipelineState& st, SurfaceImpl& target, const std::vector<Triangle>& triangles) {
  const raster::ClipRect clip{0, 0, static_cast<int>(target.width()), static_cast<int>(target.height())};
  std::vector<std::array<raster::RasterVertex, 3>> corners(triangles.size());
  std::vector<raster::TriangleSpans> spans(triangles.size());
  std::vector<const raster::TriangleSpans*> drawn;
  for (size_t i = 0; i < triangles.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      const Vertex& v = triangles[i].v[k];
      corners[i][k] = raster::RasterVertex{v.x, v.y, v.u, v.v};
    }
    if (spans[i].setup(corners[i][0], corners[i][1], corners[i][2], 0.0, clip)) drawn.push_back(&spans[i]);
  }
  if (d3d9FastDrawing) {
    if (const SurfaceImpl* source = wholeCopySource(st, target, drawn)) {
      // The target becomes the source's pixels: a copy kept until it is
      // needed (a presenting swap chain shows the source itself).
      const bool keepAlpha = target.format() == D3DFMT_A8R8G8B8 && source->format() == D3DFMT_A8R8G8B8;
      target.deferCopy(*source, !keepAlpha);
      return;
    }
  }
  uint8_t texel[4];
  if (!st.blend && target.pendingFill(texel)) {
    // Every covered pixel is written without being read: the clear goes
    // only where nothing is drawn.
    raster::fillAround(raster::Target32{target.unfilledBits(), target.pitch(), static_cast<int>(target.width()),
                                        static_cast<int>(target.height())},
                       drawn, texel);
    target.forgetFill();
  }
  const ProgramSetup setup = programSetup(st);
  if (drawTogether(st, setup, target, drawn)) return;
  for (const raster::TriangleSpans* s : drawn) drawSpans(st, setup, target, *s);
}

}  // namespace platform::d3d9::detail
