// Hostile model files through the driver (see make_hostile_cases.py beside
// this file): each table row is a small model made at test time, run to
// its sound answer: an output numpy agrees with, or a refusal with its
// message, no output and no sanitizer report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/testing/RunProcess.h"

namespace {

std::string driver() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/drav_run";
}

void runCases(const std::string& what) {
  const auto result = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(DRAV_RUN_TEST_SCRIPTS) + "/make_hostile_cases.py", what, driver()});
  EXPECT_EQ(result.status, 0) << result.describe();
}

TEST(DravRunHostile, WhereOnEmptyOperandsWritesAnEmptyOutput) { runCases("where"); }
TEST(DravRunHostile, RecurrentOperatorsShortOfOperandsAreRefusedAtLoad) { runCases("recurrent"); }
TEST(DravRunHostile, ShapesPast32BitCountsAreRefusedBeforeTheirCosts) { runCases("counts"); }
TEST(DravRunHostile, RangeCountsFromDataStopAtTheirBound) { runCases("range"); }
TEST(DravRunHostile, WindowGeometryAndPaddedPlanesStopAtTheirBounds) { runCases("filters"); }

}  // namespace
