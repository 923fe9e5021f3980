// vorn_run's detection networks: DetectionOutput's edge cases, PriorBox in
// both modes, the two grid detection heads, each against numpy's replay at
// every CPU level and thread count; and the configurations and inputs the
// layers refuse, each with its message.
#include <gtest/gtest.h>

#include <string>

#include "tools/vorn_run/tests/VornRunHarness.h"

namespace {

using vorn_run_test::expect_each_run_fails;
using vorn_run_test::run_against_numpy;
using vorn_run_test::ThreadBits;

// Which boxes survive suppression must not depend on how the work is split,
// so the rows are the same bits at every thread count.
TEST(VornRun, DetectionLayersMatchNumpyAtEveryLevelAndThreadCount) {
  run_against_numpy("make_detect_cases.py", 25, ThreadBits::identical);
}

// The input blob `data` holds 0..9; the networks shape it into what each
// layer reads.
TEST(VornRun, DetectionFaultsFailWithTheirMessage) {
  // Holds just the first line of a network text. The next line, the layer and blob counts, differs
  // from case to case, so each network adds its own and it has to agree with the lines that
  // follow. "4 5" below stands for Input, Split, Reshape and the head, with blobs data, d1, d2, m1
  // and out; a second Reshape makes it "5 6".
  const std::string head = "7767517\n";
  // Three priors (2 rows of 15 values from three copies of data), 8 offsets
  // and 10 scores.
  const std::string three_priors =
      "Input in 0 1 data\nSplit sp 1 5 data d1 d2 d3 d4 d5\nConcat c 3 1 d1 d2 d3 big\n"
      "Reshape r 1 1 big priors 0=15 1=2\nSlice s 1 2 d4 short rest -23300=2,8,-233\n";
  // Turns one copy of the input into a 1 x 1 map of 10 channels, which fits one anchor with 5
  // classes: 1 x (5 + 5) = 10. The cases with 0=5 1=1 therefore pass the channel check on m1 and
  // fail on the parameter they are about. The copy d2 is read just by the two-blob case, which
  // reshapes it to 5 channels.
  const std::string as_map = "Input in 0 1 data\nSplit sp 1 2 data d1 d2\nReshape r1 1 1 d1 m1 0=1 1=1 2=10\n";
  // Three copies of data give 30 values, so each row holds 15, enough for 3 whole priors of 4 with
  // 3 values over. They need 12 offsets and the slice supplies 8, while the 10 scores cover 2
  // classes x 3 priors = 6, leaving the offsets as the one shortage. The next network reverses
  // this: 2 priors need 8 offsets and have 10, but 6 classes need 12 scores.
  const std::string detection_short_offsets =
      head + "6 11\n" + three_priors + "DetectionOutput det 3 1 short d5 priors out 0=2\n";
  // Two priors (2 rows of 10 values), 10 offsets and 10 scores.
  const std::string detection_short_scores =
      head +
      "5 8\nInput in 0 1 data\nSplit sp 1 4 data d1 d2 d4 d5\nConcat c 2 1 d1 d2 big\n"
      "Reshape r 1 1 big priors 0=10 1=2\nDetectionOutput det 3 1 d4 d5 priors out 0=6\n";
  // A pointer from c_str() on a concatenated temporary lasts until the end of the full expression,
  // which here includes the call; a table that kept such pointers from an earlier statement would
  // refer to destroyed strings. Some rows also depend on the order of the layer's checks: the
  // negative limits are expected to be reported although those networks give DetectionOutput one
  // input instead of three, and the limit left unset appears in the message as its default, 300 or
  // 100. For PriorBox, -233 in both 9 and 10 selects the map-relative mode, whereas in 9 alone it
  // asks for a second input.
  expect_each_run_fails({
      {"detection output with two inputs",
       "7767517\n3 4\nInput in 0 1 data\nSplit sp 1 2 data a b\n"
       "DetectionOutput det 2 1 a b out 0=2\n",
       "", "DetectionOutput needs 3 inputs (offsets, scores, priors), not 2"},
      {"detection output offsets short", detection_short_offsets.c_str(), "",
       "DetectionOutput has 8 offsets for 3 priors of 4"},
      {"detection output scores short", detection_short_scores.c_str(), "",
       "DetectionOutput has 10 scores for 6 classes of 2 priors"},
      {"detection output priors of one row",
       "7767517\n3 5\nInput in 0 1 data\nSplit sp 1 3 data a b c\n"
       "DetectionOutput det 3 1 a b c out 0=2\n",
       "", "DetectionOutput needs priors of 2 rows (corners, variances), not 1"},
      {"detection output negative pre_nms_limit",
       "7767517\n2 2\nInput in 0 1 data\n"
       "DetectionOutput det 1 1 data out 2=-1\n",
       "", "DetectionOutput limits must be at least 0, not pre_nms_limit -1 and post_nms_limit 100"},
      {"detection output negative post_nms_limit",
       "7767517\n2 2\nInput in 0 1 data\n"
       "DetectionOutput det 1 1 data out 3=-7\n",
       "", "DetectionOutput limits must be at least 0, not pre_nms_limit 300 and post_nms_limit -7"},
      {"prior box image size 0", "7767517\n2 2\nInput in 0 1 data\nPriorBox p 1 1 data out -23300=1,30.0\n", "",
       "PriorBox image size 0 x 0 must be at least 1 x 1"},
      {"prior box image size from a missing input",
       "7767517\n2 2\nInput in 0 1 data\nPriorBox p 1 1 data out -23300=1,30.0 9=-233 10=300\n", "",
       "PriorBox takes the image size from input 1, which it does not have"},
      {"prior box large sizes mismatched",
       "7767517\n2 2\nInput in 0 1 data\nPriorBox p 1 1 data out -23300=2,30.0,60.0 -23301=1,90.0 9=300 10=300\n", "",
       "PriorBox has 1 large_box_sizes for 2 box_sizes: none or one each"},
      {"prior box without sizes", "7767517\n2 2\nInput in 0 1 data\nPriorBox p 1 1 data out 9=300 10=300\n", "",
       "PriorBox has no box_sizes"},
      {"prior box map-relative without ratios",
       "7767517\n2 2\nInput in 0 1 data\nPriorBox p 1 1 data out -23300=1,0.5 9=-233 10=-233\n", "",
       "PriorBox needs aspect_ratios in the map-relative mode, the first standing for the square box"},
      {"grid head second blob of other channels",
       (head + "5 6\n" + as_map +
        "Reshape r2 1 1 d2 m2 0=2 1=1 2=5\nYoloDetectionOutput y 2 1 m1 m2 out 0=5 1=1 -23304=2,1.0,1.0\n")
           .c_str(),
       "", "YoloDetectionOutput blob 1 has 5 channels, not 1 anchors of 10"},
      {"grid head anchor sizes short",
       (head + "4 5\n" + as_map + "YoloDetectionOutput y 1 1 m1 out 0=5 1=1 -23304=1,1.0\n").c_str(), "",
       "YoloDetectionOutput has 1 anchor sizes for 1 anchors of 2"},
      {"multi-scale head bad anchor index",
       (head + "4 5\n" + as_map +
        "Yolov3DetectionOutput y 1 1 m1 out 0=5 1=1 -23304=4,10.0,10.0,20.0,20.0 -23305=1,3.0 -23306=1,32.0\n")
           .c_str(),
       "", "Yolov3DetectionOutput anchor index 3 (entry 0) is outside the 2 anchor sizes"},
      {"multi-scale head anchor indexes short",
       (head + "4 5\n" + as_map +
        "Yolov3DetectionOutput y 1 1 m1 out 0=2 1=2 -23304=4,10.0,10.0,20.0,20.0 -23305=1,0.0 "
        "-23306=1,32.0\n")
           .c_str(),
       "", "Yolov3DetectionOutput has 1 anchor indexes for 1 inputs of 2 anchors"},
      {"multi-scale head strides short",
       (head + "4 5\n" + as_map + "Yolov3DetectionOutput y 1 1 m1 out 0=5 1=1 -23304=2,10.0,10.0 -23305=1,0.0\n")
           .c_str(),
       "", "Yolov3DetectionOutput has 0 grid strides for 1 inputs"},
      {"multi-scale head anchor_count 0",
       (head + "4 5\n" + as_map + "Yolov3DetectionOutput y 1 1 m1 out 0=5 1=0 -23306=1,32.0\n").c_str(), "",
       "Yolov3DetectionOutput needs anchor_count at least 1 and class_count at least 0, not 0 and 5"},
  });
}

}  // namespace
