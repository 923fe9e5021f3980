// Hostile networks through the driver (see make_hostile_cases.py beside
// this file): each table row is a small network made at test time, run to
// its sound answer: an output that agrees with the layer's arithmetic, or a
// refusal with status 1, its message, no output and no sanitizer report,
// within the run's time limit.
#include <gtest/gtest.h>

#include <string>

#include "support/testing/RunProcess.h"
#include "tools/vorn_run/tests/VornRunHarness.h"

namespace {

void runCases(const std::string& what) {
  const auto result = vantel::testing::runProcess(
      {"/usr/bin/python3", vorn_run_test::script("make_hostile_cases.py"), what, vorn_run_test::tool()});
  EXPECT_EQ(result.status, 0) << result.describe();
}

TEST(VornRunHostile, RecurrentUnitsStopAtTheirBound) { runCases("recurrent"); }
TEST(VornRunHostile, RoiAlignSamplesAndProposalCandidatesStopAtTheirBounds) { runCases("region"); }
TEST(VornRunHostile, DepthwiseGeometryAndPaddedPlanesStopAtTheirBounds) { runCases("depthwise"); }
TEST(VornRunHostile, AttentionStepsStopAtTheirBoundInRowsOfScores) { runCases("attention"); }
TEST(VornRunHostile, WeightFilesAreReadWhole) { runCases("weights"); }
TEST(VornRunHostile, PoolingPadsAndAdaptivePlanesStopAtTheirBounds) { runCases("pooling"); }
TEST(VornRunHostile, PaddingLayerPadsStopAtTheirBound) { runCases("padding"); }

}  // namespace
