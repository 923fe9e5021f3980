// Triangle drawing and the pixel programs of the stand-in. Pixel centres lie
// at integer coordinates and edges follow the top-left rule, so a quad from
// (-0.5, -0.5) to (W - 0.5, H - 0.5) with texture coordinates 0..1 maps the
// texels of a W x H texture one to one onto pixels 0..W-1, 0..H-1.
#include <algorithm>
#include <cmath>

#include "platform/d3d9/Objects.h"

namespace platform::d3d9::detail {
namespace {

inline int fastFloor(float f) {
  const int i = static_cast<int>(f);
  return f < static_cast<float>(i) ? i - 1 : i;
}

inline int wrapOrClamp(int i, int size, DWORD mode) {
  if (mode == D3DTADDRESS_CLAMP) return std::clamp(i, 0, size - 1);
  const int m = i % size;
  return m < 0 ? m + size : m;
}

inline void fetch(const SurfaceImpl& s, int x, int y, float out[4]) {
  const uint8_t* row = s.bits() + static_cast<size_t>(y) * s.pitch();
  switch (s.format()) {
    case D3DFMT_L8: {
      const float l = row[x] / 255.0f;
      out[0] = out[1] = out[2] = l;
      out[3] = 1.0f;
      return;
    }
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: {
      const uint8_t* p = row + x * 4;
      out[0] = p[2] / 255.0f;
      out[1] = p[1] / 255.0f;
      out[2] = p[0] / 255.0f;
      out[3] = s.format() == D3DFMT_A8R8G8B8 ? p[3] / 255.0f : 1.0f;
      return;
    }
    default:
      out[0] = out[1] = out[2] = 0.0f;
      out[3] = 1.0f;
  }
}

uint8_t toUnorm8(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(std::floor(v * 255.0f + 0.5f));
}

float saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }

void runProgram(const PipelineState& st, float u, float v, float out[4]) {
  switch (st.program) {
    case PixelProgram::Copy:
      st.samplers[0].sample(u, v, out);
      return;
    case PixelProgram::Yuv: {
      float y[4], cb[4], cr[4];
      st.samplers[0].sample(u, v, y);
      st.samplers[1].sample(u, v, cb);
      st.samplers[2].sample(u, v, cr);
      const float in[4] = {y[0], cb[0], cr[0], 1.0f};
      for (int r = 0; r < 3; ++r) {
        const float* row = st.constants[r];
        out[r] = row[0] * in[0] + row[1] * in[1] + row[2] * in[2] + row[3] * in[3];
      }
      out[3] = 1.0f;
      return;
    }
    case PixelProgram::Colour: {
      float c[4];
      st.samplers[0].sample(u, v, c);
      float m[4];
      for (int j = 0; j < 4; ++j)
        m[j] = c[0] * st.constants[0][j] + c[1] * st.constants[1][j] + c[2] * st.constants[2][j] +
               c[3] * st.constants[3][j];
      const float contrast = st.constants[4][0];
      const float brightness = std::floor(1.28f * st.constants[5][0]);
      for (int j = 0; j < 3; ++j) {
        const float t = (m[j] + brightness / 255.0f - 0.5f) * (contrast * 0.01f);
        out[j] = saturate(std::floor(255.0f * t) / 255.0f + 0.5f);
      }
      out[3] = m[3];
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

}  // namespace

namespace {

// Bilinear filtering of one texture format: the four texels are fetched once
// and blended per channel.
template <int Channels>
void bilinear(const SurfaceImpl& s, const SamplerState& state, float u, float v, float out[4]) {
  const int w = static_cast<int>(s.width());
  const int h = static_cast<int>(s.height());
  const float fx = u * static_cast<float>(w) - 0.5f;
  const float fy = v * static_cast<float>(h) - 0.5f;
  const int x0 = fastFloor(fx);
  const int y0 = fastFloor(fy);
  const float ax = fx - static_cast<float>(x0);
  const float ay = fy - static_cast<float>(y0);
  const int xa = wrapOrClamp(x0, w, state.addressU), xb = wrapOrClamp(x0 + 1, w, state.addressU);
  const int ya = wrapOrClamp(y0, h, state.addressV), yb = wrapOrClamp(y0 + 1, h, state.addressV);
  const uint8_t* ra = s.bits() + static_cast<size_t>(ya) * s.pitch();
  const uint8_t* rb = s.bits() + static_cast<size_t>(yb) * s.pitch();
  const float w00 = (1 - ax) * (1 - ay), w10 = ax * (1 - ay), w01 = (1 - ax) * ay, w11 = ax * ay;
  if constexpr (Channels == 1) {
    const float l = (ra[xa] * w00 + ra[xb] * w10 + rb[xa] * w01 + rb[xb] * w11) * (1.0f / 255.0f);
    out[0] = out[1] = out[2] = l;
    out[3] = 1.0f;
  } else {
    const uint8_t* p00 = ra + xa * 4;
    const uint8_t* p10 = ra + xb * 4;
    const uint8_t* p01 = rb + xa * 4;
    const uint8_t* p11 = rb + xb * 4;
    float c[4];
    for (int i = 0; i < 4; ++i) c[i] = (p00[i] * w00 + p10[i] * w10 + p01[i] * w01 + p11[i] * w11) * (1.0f / 255.0f);
    out[0] = c[2];
    out[1] = c[1];
    out[2] = c[0];
    out[3] = s.format() == D3DFMT_A8R8G8B8 ? c[3] : 1.0f;
  }
}

}  // namespace

void Sampler::sample(float u, float v, float out[4]) const {
  if (!surface || !surface->valid()) {
    // An unbound stage reads as opaque black.
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    return;
  }
  const int w = static_cast<int>(surface->width());
  const int h = static_cast<int>(surface->height());
  if (state.magFilter != D3DTEXF_LINEAR && state.minFilter != D3DTEXF_LINEAR) {
    fetch(*surface, wrapOrClamp(fastFloor(u * static_cast<float>(w)), w, state.addressU),
          wrapOrClamp(fastFloor(v * static_cast<float>(h)), h, state.addressV), out);
    return;
  }
  switch (surface->format()) {
    case D3DFMT_L8:
      bilinear<1>(*surface, state, u, v, out);
      return;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      bilinear<4>(*surface, state, u, v, out);
      return;
    default:
      out[0] = out[1] = out[2] = 0.0f;
      out[3] = 1.0f;
  }
}

void drawTriangle(const PipelineState& st, SurfaceImpl& target, const Vertex& a, const Vertex& bIn, const Vertex& cIn) {
  const Vertex* v0 = &a;
  const Vertex* v1 = &bIn;
  const Vertex* v2 = &cIn;
  double area = (double(v1->x) - v0->x) * (double(v2->y) - v0->y) - (double(v1->y) - v0->y) * (double(v2->x) - v0->x);
  if (area == 0.0 || !std::isfinite(area)) return;
  if (area < 0) {
    std::swap(v1, v2);
    area = -area;
  }
  const Vertex* vs[3] = {v0, v1, v2};
  // Edge i runs from vs[i] to vs[(i + 1) % 3]; a pixel centre exactly on an
  // edge belongs to the triangle only when the edge is a top or a left edge.
  double ex[3], ey[3];
  bool topLeft[3];
  for (int i = 0; i < 3; ++i) {
    ex[i] = double(vs[(i + 1) % 3]->x) - vs[i]->x;
    ey[i] = double(vs[(i + 1) % 3]->y) - vs[i]->y;
    topLeft[i] = ey[i] < 0 || (ey[i] == 0 && ex[i] > 0);
  }
  const double minX = std::min({double(v0->x), double(v1->x), double(v2->x)});
  const double maxX = std::max({double(v0->x), double(v1->x), double(v2->x)});
  const double minY = std::min({double(v0->y), double(v1->y), double(v2->y)});
  const double maxY = std::max({double(v0->y), double(v1->y), double(v2->y)});
  const int W = static_cast<int>(target.width());
  const int H = static_cast<int>(target.height());
  const int x0 = std::max(0, static_cast<int>(std::ceil(std::max(minX, -1.0))));
  const int x1 = std::min(W - 1, static_cast<int>(std::floor(std::min(maxX, double(W)))));
  const int y0 = std::max(0, static_cast<int>(std::ceil(std::max(minY, -1.0))));
  const int y1 = std::min(H - 1, static_cast<int>(std::floor(std::min(maxY, double(H)))));
  if (x0 > x1 || y0 > y1) return;
  const bool writeAlpha = target.format() == D3DFMT_A8R8G8B8;
  // Texture coordinates are affine in x and y (rhw is 1 everywhere); the
  // weight of vertex k is the edge function of the edge opposite it.
  const int opposite[3] = {1, 2, 0};  // edge index whose function weighs vertex k
  double dudx = 0, dvdx = 0;
  for (int k = 0; k < 3; ++k) {
    dudx += -ey[opposite[k]] / area * vs[k]->u;
    dvdx += -ey[opposite[k]] / area * vs[k]->v;
  }
  for (int y = y0; y <= y1; ++y) {
    // The covered span of this row: every edge function is linear in x.
    double lo = x0, hi = x1;
    bool empty = false;
    double e0[3];
    for (int i = 0; i < 3 && !empty; ++i) {
      e0[i] = ex[i] * (y - double(vs[i]->y)) - ey[i] * (x0 - double(vs[i]->x));
      const double step = -ey[i];
      if (step == 0) {
        if (e0[i] < 0 || (e0[i] == 0 && !topLeft[i])) empty = true;
        continue;
      }
      // e(x) = e0 + step * (x - x0) must be > 0 (>= 0 on a top-left edge).
      const double root = x0 - e0[i] / step;
      if (step > 0) {
        double first = std::ceil(root);
        if (first == root && !topLeft[i]) first += 1;
        lo = std::max(lo, first);
      } else {
        double last = std::floor(root);
        if (last == root && !topLeft[i]) last -= 1;
        hi = std::min(hi, last);
      }
    }
    if (empty || lo > hi) continue;
    const int xs = static_cast<int>(lo), xe = static_cast<int>(hi);
    // Coordinates at the span's first pixel.
    double u = 0, v = 0;
    for (int k = 0; k < 3; ++k) {
      const int i = opposite[k];
      const double e = ex[i] * (y - double(vs[i]->y)) - ey[i] * (xs - double(vs[i]->x));
      u += e / area * vs[k]->u;
      v += e / area * vs[k]->v;
    }
    uint8_t* p = target.bits() + static_cast<size_t>(y) * target.pitch() + static_cast<size_t>(xs) * 4;
    for (int x = xs; x <= xe; ++x, p += 4) {
      const double n = x - xs;
      float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      runProgram(st, static_cast<float>(u + dudx * n), static_cast<float>(v + dvdx * n), c);
      if (st.blend) {
        const float dst[4] = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, writeAlpha ? p[3] / 255.0f : 1.0f};
        const float sa = saturate(c[3]);
        const float fs = blendFactor(st.srcBlend, sa), fd = blendFactor(st.destBlend, sa);
        for (int i = 0; i < 4; ++i) c[i] = saturate(c[i]) * fs + dst[i] * fd;
      }
      p[0] = toUnorm8(c[2]);
      p[1] = toUnorm8(c[1]);
      p[2] = toUnorm8(c[0]);
      p[3] = writeAlpha ? toUnorm8(c[3]) : 0xFF;
    }
  }
}

}  // namespace platform::d3d9::detail
