// The covered pixels of one triangle, row by row, and its texture coordinates
// at each pixel. A pixel's centre lies at (x + centre, y + centre) for the
// device's `centre` (0 or 0.5); a centre exactly on an edge belongs to the
// triangle only for a top edge (horizontal, the triangle below it) or a left
// edge, so two triangles sharing an edge never draw a pixel twice.
//
// Texture coordinates are affine over the triangle (w is 1 everywhere) and
// evaluated as (origin + gradient_x x) + gradient_y y. Where a gradient is
// exactly zero (an upright or quarter-turned quad) the coordinate along that
// axis does not depend on the other one, so a table of per-column coordinates
// gives the very values the per-pixel evaluation gives.
#pragma once

#include <utility>
#include <vector>

namespace platform::raster {

struct RasterVertex {
  double x = 0;
  double y = 0;
  float u = 0;
  float v = 0;
};

// Pixels that may be drawn: columns [left, right), rows [top, bottom).
struct ClipRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

class TriangleSpans {
 public:
  // False for a degenerate or non-finite triangle, or one that covers no
  // pixel centre of the clip rectangle's bounding rows and columns.
  bool setup(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, double centre, const ClipRect& clip);

  // Whether the vertices as given run clockwise on a y-down screen.
  bool clockwise() const { return clockwise_; }
  int firstRow() const { return y0_; }
  int lastRow() const { return y1_; }
  int firstColumn() const { return x0_; }
  int lastColumn() const { return x1_; }

  // The covered columns [first, last] of row y; false when none.
  bool span(int y, int* first, int* last) const;

  double u(int x, int y) const { return (u0_ + dudx_ * x) + dudy_ * y; }
  double v(int x, int y) const { return (v0_ + dvdx_ * x) + dvdy_ * y; }
  // u depends on the column only and v on the row only.
  bool upright() const { return dudy_ == 0.0 && dvdx_ == 0.0; }
  // u depends on the row only and v on the column only (a quarter turn).
  bool turned() const { return dudx_ == 0.0 && dvdy_ == 0.0; }

 private:
  const RasterVertex* vs_[3] = {};
  double ex_[3] = {}, ey_[3] = {};
  bool topLeft_[3] = {};
  double centre_ = 0;
  bool clockwise_ = false;
  int x0_ = 0, x1_ = -1, y0_ = 0, y1_ = -1;
  double u0_ = 0, v0_ = 0, dudx_ = 0, dudy_ = 0, dvdx_ = 0, dvdy_ = 0;
};

// The columns of row y that any of `triangles` covers, as runs [first, last]
// in column order, runs that touch or overlap joined into one.
void coveredRuns(const std::vector<const TriangleSpans*>& triangles, int y, std::vector<std::pair<int, int>>& runs);

// The columns [x0, x1] and rows [y0, y1] that `triangles` (at least one)
// cover together.
struct CoveredBox {
  int x0, x1, y0, y1;
};
CoveredBox coveredBox(const std::vector<const TriangleSpans*>& triangles);

}  // namespace platform::raster
