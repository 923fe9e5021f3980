// drav_run against numpy: each case runs a script that writes kit models,
// runs the driver on them and compares its .npy outputs with a numpy
// float32 replay; the script exits 0 when everything matched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/testing/RunProcess.h"

namespace {

std::string tool() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/drav_run";
}

void runScript(const std::string& what) {
  const auto result = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(DRAV_RUN_TEST_SCRIPTS) + "/drav_run_cases.py", what, tool()});
  EXPECT_EQ(result.status, 0) << result.describe();
}

TEST(DravRun, KitChainsAndRandomGraphsEqualNumpy) { runScript("graphs"); }
TEST(DravRun, FloatingPointEdges) { runScript("float"); }
TEST(DravRun, DebugDumpFiles) { runScript("dump"); }
TEST(DravRun, ShapeInference) { runScript("shapes"); }
TEST(DravRun, HostileInputsFailCleanly) { runScript("hostile"); }
TEST(DravRun, BadCommandLines) { runScript("usage"); }
TEST(DravRun, ServedRunsMatchAProcessPerRun) { runScript("serve"); }
TEST(DravRun, StandardOutputCarriesResultsAlone) { runScript("quiet"); }
TEST(DravRun, FoldersDevicesFifosAndCutWritesEndCleanly) { runScript("files"); }

}  // namespace
