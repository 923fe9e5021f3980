// Normalisation, Softmax and recurrent models through the driver against
// numpy (see make_norm_cases.py and make_rnn_cases.py beside this file); each
// script exits 0 when every output matched its references.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/testing/RunProcess.h"

namespace {

std::string normDriver() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/drav_run";
}

void runNormCases(const char* script, const std::string& what) {
  const auto result = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(DRAV_RUN_TEST_SCRIPTS) + "/" + script, what, normDriver()});
  EXPECT_EQ(result.status, 0) << result.describe();
}

TEST(DravRunNorm, NormalisationsAndSoftmaxAgainstReplayAndFormula) { runNormCases("make_norm_cases.py", "good"); }
TEST(DravRunNorm, BadModelsFailWithTheirMessage) { runNormCases("make_norm_cases.py", "bad"); }
TEST(DravRunRecurrent, RnnGruLstmEveryDirectionAgainstCellLoops) { runNormCases("make_rnn_cases.py", "good"); }
TEST(DravRunRecurrent, BadModelsFailWithTheirMessage) { runNormCases("make_rnn_cases.py", "bad"); }

}  // namespace
