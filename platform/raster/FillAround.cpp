/*
 * Writes one texel value over a whole target, or only over the columns that no triangle span
 * covers, and tells whether spans cover a target completely. Both fills build one row of the texel
 * first and copy pieces of it into the target's rows, which are shared out in bands. The partial
 * fill and the coverage test use the same sweep: collect a row's spans, sort them by left edge,
 * and move a column x past them, where a jump ahead of x is a gap.
 */
#include "platform/raster/FillAround.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/raster/RowBands.h"

namespace platform::raster {
namespace {

// One row of the texel, copied into the runs a fill needs.
std::vector<uint8_t> texelRow(int width, const uint8_t texel[4]) {
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  for (size_t i = 0; i < row.size(); i += 4) std::memcpy(row.data() + i, texel, 4);
  return row;
}

}  // namespace

void fillTarget(const Target32& target, const uint8_t texel[4]) {
  if (target.width <= 0 || target.height <= 0) return;
  // Built once and only read by the bands, which may run on several threads. It outlives them
  // because forEachRowBand returns after the last band is done.
  const std::vector<uint8_t> row = texelRow(target.width, texel);
  forEachRowBand(0, target.height, target.width, [&](int first, int end) {
    for (int y = first; y < end; ++y)
      std::memcpy(target.base + static_cast<size_t>(y) * target.pitch, row.data(), row.size());
  });
}

void fillAround(const Target32& target, const std::vector<const TriangleSpans*>& triangles, const uint8_t texel[4]) {
  if (target.width <= 0 || target.height <= 0) return;
  const std::vector<uint8_t> row = texelRow(target.width, texel);
  forEachRowBand(0, target.height, target.width, [&](int first, int end) {
    // Declared inside the body so that each band has its own list; clearing it for each row keeps
    // its memory for the next.
    std::vector<std::pair<int, int>> covered;
    for (int y = first; y < end; ++y) {
      covered.clear();
      for (const TriangleSpans* t : triangles) {
        int xs = 0, xe = -1;
        if (t->span(y, &xs, &xe)) covered.emplace_back(std::max(xs, 0), std::min(xe, target.width - 1));
      }
      std::sort(covered.begin(), covered.end());
      uint8_t* line = target.base + static_cast<size_t>(y) * target.pitch;
      // Runs between the covered spans, in column order.
      int x = 0;
      for (const auto& [xs, xe] : covered) {
        if (xs > x) std::memcpy(line + static_cast<size_t>(x) * 4, row.data(), static_cast<size_t>(xs - x) * 4);
        // xe is the last covered column, and max keeps a span inside an earlier one from moving x
        // back. With width 10 and spans (2,5), (3,4), (8,9), columns 0-1 and 6-7 are filled and x
        // ends at 10.
        x = std::max(x, xe + 1);
      }
      if (x < target.width)
        std::memcpy(line + static_cast<size_t>(x) * 4, row.data(), static_cast<size_t>(target.width - x) * 4);
    }
  });
}

bool coversTarget(const std::vector<const TriangleSpans*>& triangles, int width, int height) {
  std::vector<std::pair<int, int>> covered;
  for (int y = 0; y < height; ++y) {
    covered.clear();
    for (const TriangleSpans* t : triangles) {
      int xs = 0, xe = -1;
      if (t->span(y, &xs, &xe)) covered.emplace_back(xs, xe);
    }
    std::sort(covered.begin(), covered.end());
    int x = 0;
    for (const auto& [xs, xe] : covered) {
      // Later spans start no further left, so none can still cover column x and the answer is
      // settled.
      if (xs > x) return false;
      x = std::max(x, xe + 1);
    }
    if (x < width) return false;
  }
  return true;
}

}  // namespace platform::raster
