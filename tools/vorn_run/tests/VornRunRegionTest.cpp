// vorn_run's region networks: Proposal, ROIPooling, PSROIPooling, ROIAlign
// (each level against the replay of the form it runs) and
// StatisticsPooling, against numpy at every CPU level with the same bits
// at 1 and 3 threads; and the inputs and parameters they refuse, each with
// its message.
#include <gtest/gtest.h>

#include <string>

#include "tools/vorn_run/tests/VornRunHarness.h"

namespace {

using vorn_run_test::expect_each_run_fails;
using vorn_run_test::run_against_numpy;
using vorn_run_test::ThreadBits;

TEST(VornRun, RegionLayersMatchNumpyAtEveryLevelAndThreadCount) {
  run_against_numpy("make_region_cases.py", 60, ThreadBits::identical);
}

// Zero bytes: MemoryData constants of 0.0.
std::string zero_floats(int count) { return std::string(static_cast<size_t>(count) * 4, '\0'); }

// The input blob `data` holds 0..9; the networks shape it into a map and
// boxes, or make their maps as MemoryData constants.
TEST(VornRun, RegionFaultsFailWithTheirMessage) {
  const std::string head = "7767517\n";
  // Proposal's three inputs: a 1 x 1 score map of 18 channels, a delta map
  // of `delta_channels` and `info_values` of image information.
  auto proposal = [&](int delta_channels, int info_values) {
    return head + "5 5\nInput in 0 1 data\nMemoryData s 0 1 score 0=1 1=1 2=18\nMemoryData d 0 1 delta 0=1 1=1 2=" +
           std::to_string(delta_channels) + "\nMemoryData i 0 1 info 0=" + std::to_string(info_values) +
           "\nProposal p 3 1 score delta info out\n";
  };
  const std::string proposal_short_info = proposal(36, 2);
  const std::string proposal_bad_deltas = proposal(35, 3);
  // A 5 x 2 map from data and a box of three values (its first three).
  auto pooling = [&](const std::string& layer) {
    return head + "5 6\nInput in 0 1 data\nSplit sp 1 2 data a b\nReshape r 1 1 a map 0=5 1=2 2=1\n" +
           "Crop c 1 1 b box 0=0 3=3\n" + layer + "\n";
  };
  const std::string roi_pooling = pooling("ROIPooling p 2 1 map box out 0=2 1=2");
  const std::string psroi_pooling = pooling("PSROIPooling p 2 1 map box out 0=1 1=1 3=1");
  const std::string roi_align = pooling("ROIAlign p 2 1 map box out 0=2 1=2");
  const std::string roi_align_no_bins =
      head +
      "4 5\nInput in 0 1 data\nSplit sp 1 2 data a b\nReshape r 1 1 a map 0=5 1=2 2=1\n"
      "ROIAlign p 2 1 map b out 0=0 1=2\n";
  const std::string psroi_channels = head +
                                     "4 5\nInput in 0 1 data\nSplit sp 1 2 data a b\nReshape r 1 1 a map 0=5 1=1 2=2\n"
                                     "PSROIPooling p 2 1 map b out 0=1 1=1 3=1\n";
  expect_each_run_fails({
      {"proposal image information of two values", proposal_short_info.c_str(), zero_floats(18 + 36 + 2),
       "Proposal needs 3 values of image information (height, width, scale), not 2"},
      {"proposal delta map of other channels", proposal_bad_deltas.c_str(), zero_floats(18 + 35 + 3),
       "Proposal delta map is 1 x 1 with 35 channels, not 1 x 1 with 4 x 9 anchors"},
      {"roi pooling box of three values", roi_pooling.c_str(), "",
       "ROIPooling needs a box of 4 values (x1, y1, x2, y2) in input 1, not 3"},
      {"psroi pooling box of three values", psroi_pooling.c_str(), "",
       "PSROIPooling needs a box of 4 values (x1, y1, x2, y2) in input 1, not 3"},
      {"roi align box of three values", roi_align.c_str(), "",
       "ROIAlign needs a box of 4 values (x1, y1, x2, y2) in input 1, not 3"},
      {"roi align version 2", "7767517\n2 2\nInput in 0 1 data\nROIAlign p 1 1 data out 0=2 1=2 5=2\n", "",
       "ROIAlign algorithm_version 2 is neither 0 (clamped bins) nor 1 (bounded sampling)"},
      {"roi align without bins", roi_align_no_bins.c_str(), "", "extracting out failed with -100"},
      {"psroi pooling channels that do not fit the bins", psroi_channels.c_str(), "",
       "PSROIPooling feature map has 2 channels, not 1 x 1 bins x 1 output channels"},
  });
}

}  // namespace
