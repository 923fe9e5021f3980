// Convolution models through the driver against a numpy reference (see
// make_conv_cases.py beside this file).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/testing/RunProcess.h"

namespace {

std::string driver() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/drav_run";
}

void runConvCases(const std::string& what) {
  const auto result = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(DRAV_RUN_TEST_SCRIPTS) + "/make_conv_cases.py", what, driver()});
  EXPECT_EQ(result.status, 0) << result.describe();
}

TEST(DravRunConv, EveryRowWithinTheReferenceBound) { runConvCases("good"); }
TEST(DravRunConv, BadModelsFailWithTheirMessage) { runConvCases("bad"); }

}  // namespace
