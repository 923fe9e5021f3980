#include "platform/d3d11/Rasterizer.h"

#include <algorithm>
#include <cmath>

namespace platform::d3d11::detail {
namespace {

float blendFactor(D3D11_BLEND factor, float sourceAlpha) {
  switch (factor) {
    case D3D11_BLEND_ZERO: return 0.0f;
    case D3D11_BLEND_SRC_ALPHA: return sourceAlpha;
    case D3D11_BLEND_INV_SRC_ALPHA: return 1.0f - sourceAlpha;
    case D3D11_BLEND_ONE: break;
  }
  return 1.0f;
}

// Runs the program over pixels xs..xe of row y, with the texture coordinate
// (u, v) at xs advancing by (dudx, dvdx) per pixel.
void shadeSpan(const DrawSetup& s, int y, int xs, int xe, double u, double v, double dudx, double dvdx) {
  const UINT bpp = bytesPerTexel(s.target.layout);
  uint8_t* p = s.target.base + static_cast<size_t>(y) * s.target.pitch + static_cast<size_t>(xs) * bpp;
  const bool readBack = s.blend.enable || s.blend.writeMask != D3D11_COLOR_WRITE_ENABLE_ALL;
  for (int x = xs; x <= xe; ++x, p += bpp) {
    const double n = x - xs;
    float c[4];
    runPixelProgram(s.program, *s.inputs, static_cast<float>(u + dudx * n), static_cast<float>(v + dvdx * n), c);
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

}  // namespace

void drawTriangle(const DrawSetup& s, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
  if (!s.target.base || !s.inputs || s.clipLeft >= s.clipRight || s.clipTop >= s.clipBottom) return;
  const ScreenVertex* vs[3] = {&a, &b, &c};
  // Twice the signed area; positive for a triangle that runs clockwise on the
  // screen (y grows downwards).
  double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (area == 0.0 || !std::isfinite(area)) return;
  const bool clockwise = area > 0;
  const bool front = clockwise != s.frontCounterClockwise;
  if ((s.cull == D3D11_CULL_BACK && !front) || (s.cull == D3D11_CULL_FRONT && front)) return;
  if (!clockwise) {
    std::swap(vs[1], vs[2]);
    area = -area;
  }
  // Edge i runs from vs[i] to vs[i + 1]; inside, every edge function is
  // positive. A pixel centre exactly on an edge is drawn only for a top edge
  // (horizontal, the triangle below it) or a left edge.
  double ex[3], ey[3];
  bool topLeft[3];
  for (int i = 0; i < 3; ++i) {
    ex[i] = vs[(i + 1) % 3]->x - vs[i]->x;
    ey[i] = vs[(i + 1) % 3]->y - vs[i]->y;
    topLeft[i] = ey[i] < 0 || (ey[i] == 0 && ex[i] > 0);
  }
  const double minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
  const double minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
  const int y0 = std::max(s.clipTop, static_cast<int>(std::max(std::ceil(minY - 0.5), -1.0)));
  const int y1 = std::min(s.clipBottom - 1, static_cast<int>(std::min(std::floor(maxY - 0.5), 1e9)));
  const int x0 = std::max(s.clipLeft, static_cast<int>(std::max(std::ceil(minX - 0.5), -1.0)));
  const int x1 = std::min(s.clipRight - 1, static_cast<int>(std::min(std::floor(maxX - 0.5), 1e9)));
  if (x0 > x1 || y0 > y1) return;
  // The weight of vertex k is the function of the edge opposite it; texture
  // coordinates are affine over the triangle (w is 1 everywhere).
  const int opposite[3] = {1, 2, 0};
  double dudx = 0, dvdx = 0;
  for (int k = 0; k < 3; ++k) {
    dudx += -ey[opposite[k]] / area * vs[k]->u;
    dvdx += -ey[opposite[k]] / area * vs[k]->v;
  }
  for (int y = y0; y <= y1; ++y) {
    const double cy = y + 0.5;
    // Every edge function is linear in x along the row: solve for the span.
    double lo = x0, hi = x1;
    bool empty = false;
    for (int i = 0; i < 3 && !empty; ++i) {
      // e(x) = ex (cy - vy) - ey (x + 0.5 - vx), a function of the column x.
      const double atX0 = ex[i] * (cy - vs[i]->y) - ey[i] * (x0 + 0.5 - vs[i]->x);
      const double step = -ey[i];
      if (step == 0) {
        if (atX0 < 0 || (atX0 == 0 && !topLeft[i])) empty = true;
        continue;
      }
      const double root = x0 - atX0 / step;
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
    double u = 0, v = 0;
    for (int k = 0; k < 3; ++k) {
      const int i = opposite[k];
      const double e = ex[i] * (cy - vs[i]->y) - ey[i] * (xs + 0.5 - vs[i]->x);
      u += e / area * vs[k]->u;
      v += e / area * vs[k]->v;
    }
    shadeSpan(s, y, xs, xe, u, v, dudx, dvdx);
  }
}

}  // namespace platform::d3d11::detail
