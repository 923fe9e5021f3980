// Index-mapping, channel-rearranging, layout-moving and resampling models
// through the driver against numpy (see make_index_cases.py and
// make_resize_cases.py beside this file); each run exits 0 when every
// output matched bit for bit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/testing/RunProcess.h"

namespace {

std::string driver() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/drav_run";
}

void runCases(const std::string& what, const char* script = "make_index_cases.py") {
  const auto result = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(DRAV_RUN_TEST_SCRIPTS) + "/" + script, what, driver()});
  EXPECT_EQ(result.status, 0) << result.describe();
}

TEST(DravRunIndex, GatherOnEveryAxisFromWeightAndInput) { runCases("gather"); }
TEST(DravRunIndex, ScatterTuplesOfEveryLength) { runCases("scatter"); }
TEST(DravRunIndex, TileAndExpandFromWeightAndInput) { runCases("tile"); }
// Over 10 s on two loaded cores: Tile, Expand and Permute on every served
// kind at ranks 1 to 6, each case a driver process checked against numpy.
TEST(DravRunIndex, TileExpandPermuteAtRanksOneToSix) { runCases("tile", "make_movement_cases.py"); }
// Over 10 s only when the cores are shared: about 4 s of processor time
// alone, Permute at ranks 2 to 8 for every element size, each case a driver
// process checked against numpy.
TEST(DravRunIndex, PermuteRanksTwoToEightEveryElementSize) { runCases("permute"); }
TEST(DravRunIndex, ShuffleChannelAndDepthToSpace) { runCases("channels"); }
TEST(DravRunIndex, ReLayoutBetweenChannelsFirstAndLast) { runCases("relayout"); }
TEST(DravRunIndex, BadModelsFailWithTheirMessage) { runCases("bad"); }
TEST(DravRunResize, NearestAndBilinearEverySwitchBothFamilies) { runCases("resize", "make_resize_cases.py"); }
TEST(DravRunResize, CropBoxesInsideAcrossFlippedAndNaN) { runCases("crop", "make_resize_cases.py"); }
TEST(DravRunResize, BadModelsFailWithTheirMessage) { runCases("bad", "make_resize_cases.py"); }

}  // namespace
