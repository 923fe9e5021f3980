// Element-wise and reduction models through the driver against numpy
// replays (see make_eltwise_cases.py and make_reduce_cases.py beside this
// file); each script exits 0 when every output matched bit for bit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/testing/RunProcess.h"

namespace {

// Starts one Python process per test, giving it a script, a case group and the path of the driver
// under test, and passes when that process ends with status 0. The comparisons happen in the
// scripts, so a mismatch shows here only as a non-zero status.
std::string driver() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/drav_run";
}

void runCases(const char* script, const std::string& what) {
  // The macro is wrapped in std::string so that + joins text; two plain character pointers can't
  // be added.
  const auto result = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(DRAV_RUN_TEST_SCRIPTS) + "/" + script, what, driver()});
  // The description is streamed only when the check fails.
  EXPECT_EQ(result.status, 0) << result.describe();
}

TEST(DravRunEltwise, BinaryEveryKindTypeAndLoopShape) { runCases("make_eltwise_cases.py", "binary"); }
TEST(DravRunEltwise, UnaryEveryServedKind) { runCases("make_eltwise_cases.py", "unary"); }
TEST(DravRunEltwise, CastEveryPairOfServedKinds) { runCases("make_eltwise_cases.py", "cast"); }
TEST(DravRunEltwise, WhereThreeWayBroadcast) { runCases("make_eltwise_cases.py", "where"); }
TEST(DravRunEltwise, DropoutElementWiseFakeQuantize) { runCases("make_eltwise_cases.py", "float"); }
TEST(DravRunEltwise, BadModelsFailWithTheirMessage) { runCases("make_eltwise_cases.py", "bad"); }
TEST(DravRunReduce, ArgMaxMin) { runCases("make_reduce_cases.py", "argmax"); }
TEST(DravRunReduce, ReduceEveryKindOverOneTwoAndThreeAxes) { runCases("make_reduce_cases.py", "reduce"); }
TEST(DravRunReduce, BadModelsFailWithTheirMessage) { runCases("make_reduce_cases.py", "bad"); }

}  // namespace
