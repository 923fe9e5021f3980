// The box sort and suppression the detection layers share: the sort's order
// of equal scores against the replay's plain recursion, and the suppression
// rule of the multi-scale head (the ratio rule runs through DetectionOutput
// in vorn_run's edge cases).
#include "nn/layers/core/BoxSelection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "nn/layers/detect/LabeledBoxes.h"
#include "nn/layers/detect/Yolov3DetectionOutput.h"
#include "nn/layers/detect/tests/DetectTestData.h"

namespace vorn {
namespace {

// Each array sorted through both layers' sorts, every entry carrying its
// input position as its label: the positions come out in the replay's
// order, ties included.
TEST(BoxSortTest, TiesEndInTheOrderOfThePlainRecursion) {
  test::NumpyReference numpy;
  ASSERT_TRUE(test::run_detect_script(numpy, "sort_case.py"));
  const std::vector<float> all_scores = test::read_values<float>(numpy.path("scores.f32"));
  const std::vector<int> all_orders = test::read_values<int>(numpy.path("order.i32"));
  std::ifstream size_list(numpy.path("sizes.txt"));
  std::vector<size_t> sizes;
  for (size_t n; size_list >> n;) sizes.push_back(n);
  ASSERT_EQ(sizes.size(), 9u);
  size_t at = 0;
  for (const size_t n : sizes) {
    SCOPED_TRACE("array of " + std::to_string(n) + " at " + std::to_string(at));
    ASSERT_LE(at + n, all_scores.size());
    const std::vector<int> expected(all_orders.begin() + at, all_orders.begin() + at + n);

    std::vector<LabeledBox> boxes;
    std::vector<float> scores(all_scores.begin() + at, all_scores.begin() + at + n);
    for (size_t k = 0; k < n; ++k) boxes.push_back({0.f, 0.f, 1.f, 1.f, static_cast<int>(k)});
    sort_labeled_boxes_by_score(boxes, scores, 0, static_cast<int>(n) - 1);
    std::vector<int> got;
    for (size_t k = 0; k < n; ++k) {
      got.push_back(boxes[k].label);
      EXPECT_EQ(scores[k], all_scores[at + boxes[k].label]) << "a score left its box";
    }
    EXPECT_EQ(got, expected);

    std::vector<ScoredBox> records;
    for (size_t k = 0; k < n; ++k)
      records.push_back({all_scores[at + k], 0.f, 0.f, 1.f, 1.f, 1.f, static_cast<int>(k)});
    sort_scored_boxes(records, 0, static_cast<int>(n) - 1);
    got.clear();
    for (const ScoredBox& r : records) got.push_back(r.label);
    EXPECT_EQ(got, expected);
    at += n;
  }
  EXPECT_EQ(at, all_scores.size());
}

// The multi-scale head suppresses by intersection > union * threshold with
// the records' own areas: equality and NaN keep the box, touching boxes
// never meet, and an area field larger than the corners say wins.
TEST(BoxSuppressionTest, ScaledUnionRuleUsesTheRecordsAreas) {
  struct Case {
    const char* why;
    ScoredBox first, second;
    float threshold;
    size_t kept;
  };
  const ScoredBox a{0.9f, 0.f, 0.f, 2.5f, 1.f, 2.5f, 0};
  const ScoredBox b{0.8f, 1.5f, 0.f, 4.f, 1.f, 2.5f, 1};  // intersection 1, union 4
  const Case cases[] = {
      {"intersection equal to union times threshold", a, b, 0.25f, 2},
      {"intersection above it", a, b, 0.2499f, 1},
      {"areas larger than the corners'", a, {0.8f, 1.5f, 0.f, 4.f, 1.f, 100.f, 1}, 0.2499f, 2},
      {"touching along an edge", a, {0.8f, 2.5f, 0.f, 5.f, 1.f, 2.5f, 1}, 0.f, 2},
      {"two boxes of zero area", {0.9f, 1.f, 1.f, 1.f, 1.f, 0.f, 0}, {0.8f, 1.f, 1.f, 1.f, 1.f, 0.f, 1}, 0.f, 2},
      {"a NaN area", a, {0.8f, 1.5f, 0.f, 4.f, 1.f, std::nanf(""), 1}, 0.f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<int> kept = {7};
    suppress_overlapping_scored_boxes({c.first, c.second}, kept, c.threshold);
    EXPECT_EQ(kept.size(), c.kept);
    EXPECT_EQ(kept.front(), 0);
  }
}

}  // namespace
}  // namespace vorn
