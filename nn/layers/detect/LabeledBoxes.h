// Candidate boxes with a class label, and a parallel array of their scores:
// the lists of DetectionOutput and of the single-scale grid detection head.
#pragma once

#include <vector>

namespace vorn {

struct LabeledBox {
  float xmin;
  float ymin;
  float xmax;
  float ymax;
  int label;
};

// Sorts entries left..right of both arrays by descending score, moving each
// box with its score (sort_by_descending_score, BoxSelection.h).
void sort_labeled_boxes_by_score(std::vector<LabeledBox>& boxes, std::vector<float>& scores, int left, int right);

// For boxes sorted by descending score, the indexes of those that survive
// suppression by intersection over union above `threshold`, labels not
// looked at (suppress_by_overlap_ratio, BoxSelection.h).
void suppress_overlapping_labeled_boxes(const std::vector<LabeledBox>& boxes, std::vector<int>& kept, float threshold);

}  // namespace vorn
