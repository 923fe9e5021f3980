#include "platform/raster/TriangleSpans.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::raster {

bool TriangleSpans::setup(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, double centre,
                          const ClipRect& clip) {
  if (clip.left >= clip.right || clip.top >= clip.bottom) return false;
  vs_[0] = &a;
  vs_[1] = &b;
  vs_[2] = &c;
  centre_ = centre;
  // Twice the signed area; positive for a triangle that runs clockwise on the
  // screen (y grows downwards).
  double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (area == 0.0 || !std::isfinite(area)) return false;
  clockwise_ = area > 0;
  if (!clockwise_) {
    std::swap(vs_[1], vs_[2]);
    area = -area;
  }
  // Edge i runs from vs_[i] to vs_[i + 1]; inside, every edge function is
  // positive.
  for (int i = 0; i < 3; ++i) {
    ex_[i] = vs_[(i + 1) % 3]->x - vs_[i]->x;
    ey_[i] = vs_[(i + 1) % 3]->y - vs_[i]->y;
    topLeft_[i] = ey_[i] < 0 || (ey_[i] == 0 && ex_[i] > 0);
  }
  const double minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
  const double minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
  y0_ = std::max(clip.top, static_cast<int>(std::max(std::ceil(minY - centre), -1.0)));
  y1_ = std::min(clip.bottom - 1, static_cast<int>(std::min(std::floor(maxY - centre), 1e9)));
  x0_ = std::max(clip.left, static_cast<int>(std::max(std::ceil(minX - centre), -1.0)));
  x1_ = std::min(clip.right - 1, static_cast<int>(std::min(std::floor(maxX - centre), 1e9)));
  if (x0_ > x1_ || y0_ > y1_) return false;
  // The weight of vertex k is the function of the edge opposite it, divided
  // by the area; the coordinates' plane follows from the weights at the
  // centre of pixel (0, 0) and their steps along a row and a column.
  const int opposite[3] = {1, 2, 0};
  u0_ = v0_ = dudx_ = dudy_ = dvdx_ = dvdy_ = 0;
  for (int k = 0; k < 3; ++k) {
    const int i = opposite[k];
    const double e = ex_[i] * (centre - vs_[i]->y) - ey_[i] * (centre - vs_[i]->x);
    u0_ += e / area * vs_[k]->u;
    v0_ += e / area * vs_[k]->v;
    dudx_ += -ey_[i] / area * vs_[k]->u;
    dvdx_ += -ey_[i] / area * vs_[k]->v;
    dudy_ += ex_[i] / area * vs_[k]->u;
    dvdy_ += ex_[i] / area * vs_[k]->v;
  }
  return true;
}

bool TriangleSpans::span(int y, int* first, int* last) const {
  if (y < y0_ || y > y1_) return false;
  const double cy = y + centre_;
  // Every edge function is linear in x along the row: solve for the span.
  double lo = x0_, hi = x1_;
  for (int i = 0; i < 3; ++i) {
    // e(x) = ex (cy - vy) - ey (x + centre - vx), a function of the column x.
    const double atX0 = ex_[i] * (cy - vs_[i]->y) - ey_[i] * (x0_ + centre_ - vs_[i]->x);
    const double step = -ey_[i];
    if (step == 0) {
      if (atX0 < 0 || (atX0 == 0 && !topLeft_[i])) return false;
      continue;
    }
    const double root = x0_ - atX0 / step;
    if (step > 0) {
      double firstX = std::ceil(root);
      if (firstX == root && !topLeft_[i]) firstX += 1;
      lo = std::max(lo, firstX);
    } else {
      double lastX = std::floor(root);
      if (lastX == root && !topLeft_[i]) lastX -= 1;
      hi = std::min(hi, lastX);
    }
  }
  if (lo > hi) return false;
  *first = static_cast<int>(lo);
  *last = static_cast<int>(hi);
  return true;
}

void coveredRuns(const std::vector<const TriangleSpans*>& triangles, int y, std::vector<std::pair<int, int>>& runs) {
  runs.clear();
  for (const TriangleSpans* t : triangles) {
    int first = 0, last = -1;
    if (t->span(y, &first, &last)) runs.emplace_back(first, last);
  }
  std::sort(runs.begin(), runs.end());
  size_t kept = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (kept > 0 && runs[i].first <= runs[kept - 1].second + 1)
      runs[kept - 1].second = std::max(runs[kept - 1].second, runs[i].second);
    else
      runs[kept++] = runs[i];
  }
  runs.resize(kept);
}

CoveredBox coveredBox(const std::vector<const TriangleSpans*>& triangles) {
  CoveredBox box{triangles[0]->firstColumn(), triangles[0]->lastColumn(), triangles[0]->firstRow(),
                 triangles[0]->lastRow()};
  for (size_t i = 1; i < triangles.size(); ++i) {
    const TriangleSpans* t = triangles[i];
    box.x0 = std::min(box.x0, t->firstColumn());
    box.x1 = std::max(box.x1, t->lastColumn());
    box.y0 = std::min(box.y0, t->firstRow());
    box.y1 = std::max(box.y1, t->lastRow());
  }
  return box;
}

}  // namespace platform::raster
