// Dense, affine and pooling models through the driver against numpy
// references (see make_dense_cases.py, make_affine_cases.py and
// make_pool_cases.py beside this file).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/testing/RunProcess.h"

namespace {

std::string driver() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/drav_run";
}

void runCases(const char* script, const char* what) {
  const auto result = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(DRAV_RUN_TEST_SCRIPTS) + "/" + script, what, driver()});
  EXPECT_EQ(result.status, 0) << result.describe();
}

TEST(DravRunDense, MatchesTheFloat32ReplayAndTheFloat64Bound) { runCases("make_dense_cases.py", "good"); }
// Over 10 s only when the cores are shared: about 3 s of processor time
// alone, one driver process per broken model, each a sanitized start-up.
TEST(DravRunDense, BadModelsFailWithTheirMessage) { runCases("make_dense_cases.py", "bad"); }
TEST(DravRunAffine, BitForBitAgainstNumpy) { runCases("make_affine_cases.py", "good"); }
TEST(DravRunAffine, BadModelsFailWithTheirMessage) { runCases("make_affine_cases.py", "bad"); }
TEST(DravRunPooling, MaxExactAndAverageInTheTapOrder) { runCases("make_pool_cases.py", "good"); }
TEST(DravRunPooling, BadModelsFailWithTheirMessage) { runCases("make_pool_cases.py", "bad"); }

}  // namespace
