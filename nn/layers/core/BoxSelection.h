// The box ranking the detection and region layers share: a quicksort by
// descending score, and greedy suppression of boxes that overlap a better
// one. Box types name their corners xmin, ymin, xmax, ymax (float32).
#pragma once

#include <algorithm>
#include <limits>
#include <vector>

namespace vorn {

// Sorts entries left..right (inclusive) by descending score in place:
// score(i) is entry i's score, swap(i, j) exchanges two entries with all
// that travels with them. Not stable: equal scores end in the order this
// exact partitioning gives from the input order, which is part of the
// layers' results (a library sort orders ties otherwise). The two parts of
// a partition never overlap, so sorting the smaller one first, by
// recursion, and the larger one in the loop changes no result and keeps
// the depth logarithmic.
template <class Score, class Swap>
void sort_by_descending_score(int left, int right, const Score& score, const Swap& swap) {
  while (left < right) {
    int i = left;
    int j = right;
    const float pivot = score((left + right) / 2);
    while (i <= j) {
      while (score(i) > pivot) ++i;
      while (score(j) < pivot) --j;
      if (i <= j) {
        swap(i, j);
        ++i;
        --j;
      }
    }
    if (j - left < right - i) {
      if (left < j) sort_by_descending_score(left, j, score, swap);
      left = i;
    } else {
      if (i < right) sort_by_descending_score(i, right, score, swap);
      right = j;
    }
  }
}

// The intersection area of two boxes in float32: 0 when they are apart or
// only touch along an edge.
template <class Box>
float box_intersection(const Box& a, const Box& b) {
  if (a.xmin > b.xmax || b.xmin > a.xmax || a.ymin > b.ymax || b.ymin > a.ymax) return 0.f;
  const float width = std::min(a.xmax, b.xmax) - std::max(a.xmin, b.xmin);
  const float height = std::min(a.ymax, b.ymax) - std::max(a.ymin, b.ymin);
  return width * height;
}

// For n boxes sorted by descending score: `kept` receives, in order, the
// indexes of the boxes that no earlier kept box overlaps with an
// intersection over union above `threshold`. Areas come from the corners;
// the ratio is inter / ((area_i + area_j) - inter) in float32. A ratio
// equal to the threshold, and a NaN one (two boxes of zero area), does not
// suppress.
// With `max_kept`, the selection stops once that many are kept: the later
// boxes could only be appended after them.
template <class Box>
void suppress_by_overlap_ratio(const Box* boxes, int n, float threshold, std::vector<int>& kept,
                               int max_kept = std::numeric_limits<int>::max()) {
  kept.clear();
  std::vector<float> areas(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) areas[k] = (boxes[k].xmax - boxes[k].xmin) * (boxes[k].ymax - boxes[k].ymin);
  for (int i = 0; i < n && static_cast<int>(kept.size()) < max_kept; ++i) {
    bool survives = true;
    for (const int j : kept) {
      const float inter = box_intersection(boxes[i], boxes[j]);
      const float ratio = inter / ((areas[i] + areas[j]) - inter);
      if (ratio > threshold) {
        survives = false;
        break;
      }
    }
    if (survives) kept.push_back(i);
  }
}

// The same selection without a division: box i is suppressed when
// inter > ((area_i + area_j) - inter) * threshold in float32, with each
// box's own `area` field rather than one computed from its corners.
template <class Box>
void suppress_by_scaled_union(const Box* boxes, int n, float threshold, std::vector<int>& kept) {
  kept.clear();
  for (int i = 0; i < n; ++i) {
    bool survives = true;
    for (const int j : kept) {
      const float inter = box_intersection(boxes[i], boxes[j]);
      const float scaled_union = ((boxes[i].area + boxes[j].area) - inter) * threshold;
      if (inter > scaled_union) {
        survives = false;
        break;
      }
    }
    if (survives) kept.push_back(i);
  }
}

}  // namespace vorn
