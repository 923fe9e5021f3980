/*
 * Adapts the shared sort and overlap suppression to labeled boxes; suppression takes list position
 * as rank, so the sort must run first.
 */
#include "nn/layers/detect/LabeledBoxes.h"

#include <utility>

#include "nn/layers/core/BoxSelection.h"

namespace vorn {

void sort_labeled_boxes_by_score(std::vector<LabeledBox>& boxes, std::vector<float>& scores, int left, int right) {
  sort_by_descending_score(
      left, right, [&](int i) { return scores[i]; },
      [&](int i, int j) {
        // Both arrays swap together, so an index keeps naming a box and its own score.
        std::swap(boxes[i], boxes[j]);
        std::swap(scores[i], scores[j]);
      });
}

void suppress_overlapping_labeled_boxes(const std::vector<LabeledBox>& boxes, std::vector<int>& kept, float threshold) {
  suppress_by_overlap_ratio(boxes.data(), static_cast<int>(boxes.size()), threshold, kept);
}

}  // namespace vorn
