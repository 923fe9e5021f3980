// Graph passes through the driver against numpy (see make_pass_cases.py
// beside this file); the script exits 0 when every output matched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/testing/RunProcess.h"

namespace {

TEST(DravRunPasses, LayoutsFoldingFusionShuffleAndQuantizationAgainstNumpy) {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  const std::string driver = std::string(dir != nullptr ? dir : ".") + "/drav_run";
  const auto result = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(DRAV_RUN_TEST_SCRIPTS) + "/make_pass_cases.py", "good", driver});
  EXPECT_EQ(result.status, 0) << result.describe();
}

}  // namespace
