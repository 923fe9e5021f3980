// Shape and data-movement operators through the driver against numpy (see
// make_movement_cases.py beside this file); each run exits 0 when every
// output matched bit for bit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/testing/RunProcess.h"

namespace {

// Runs one group of data-movement cases per test by passing the group's name and the driver's path
// to a single Python script, and judges the group by the script's exit status. Cases within a
// group therefore pass or fail together.
std::string driver() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  // The null test must come first, since std::string can't be built from a null pointer. With
  // VANTEL_BIN_DIR=/out/bin this gives /out/bin/drav_run; unset, it gives ./drav_run, relative to
  // the working directory.
  return std::string(dir != nullptr ? dir : ".") + "/drav_run";
}

void runCases(const std::string& what) {
  const auto result = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(DRAV_RUN_TEST_SCRIPTS) + "/make_movement_cases.py", what, driver()});
  EXPECT_EQ(result.status, 0) << result.describe();
}

TEST(DravRunMovement, ViewsOnEveryServedKindAndRank) { runCases("views"); }
TEST(DravRunMovement, ShapeAndFillFromItsData) { runCases("shape"); }
TEST(DravRunMovement, RangeBothDirections) { runCases("range"); }
TEST(DravRunMovement, ConcatAlongEveryKindOfAxis) { runCases("concat"); }
TEST(DravRunMovement, SliceStepsEndsAndStartsFromAnInput) { runCases("slice"); }
TEST(DravRunMovement, ConcatOnThePoolGivesTheSameBytes) { runCases("threads"); }
TEST(DravRunMovement, PadModesAtEveryRank) { runCases("pad"); }
TEST(DravRunMovement, CropFromAnAxis) { runCases("crop"); }
TEST(DravRunMovement, CropSpatialChannelsFirstAndLast) { runCases("crop_spatial"); }
TEST(DravRunMovement, SplitByCountPointsAndLengths) { runCases("split"); }
TEST(DravRunMovement, ConstOutputsViewTheirWeight) { runCases("const"); }
TEST(DravRunMovement, ShapesWorkedOutAgainOnASecondRun) { runCases("dynamic"); }
TEST(DravRunMovement, BadModelsFailWithTheirMessage) { runCases("bad"); }

}  // namespace
