// sdk_play lets go of each of two players inside a callback, the last
// Release included: after the prepared report, after the completion, and
// inside a frame callback, which runs on one of the core's threads, so that
// the adapter's release is still running on the API thread when main returns.
// Each run ends (a hang shows as the test's time-out) with exit 0, both
// players destroyed, nothing delivered to a player after its release, and no
// sanitizer report, at process exit included. The audio-video sync is off, so
// that no frame is dropped for being late and the counts hold on a busy
// machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/testing/TempDir.h"
#include "support/testing/TestClip.h"
#include "tools/sdk_play/testing/SdkPlayRun.h"

namespace {

class SdkPlayReleaseInE2E : public ::testing::TestWithParam<const char*> {};

TEST_P(SdkPlayReleaseInE2E, BothPlayersEndCleanly) {
  const std::string point = GetParam();
  vantel::testing::TempDir folder("sdk-play-release-");
  const std::string clip = folder.file("clip320x240.mp4");
  const vantel::testing::ProcessResult made = vantel::testing::makeTestClip(clip);
  ASSERT_EQ(made.status, 0) << made.describe();

  const vantel::testing::ProcessResult run =
      sdk_play_test::runSdkPlay({"--players=2", "--av_sync=off", "--release-in=" + point, clip});
  ASSERT_EQ(run.status, 0) << run.describe();
  EXPECT_EQ(sdk_play_test::sanitizerReport(run.err), "");
  EXPECT_NE(run.out.find("players destroyed=2"), std::string::npos) << run.out;

  for (int player = 0; player < 2; ++player) {
    SCOPED_TRACE("player " + std::to_string(player));
    const std::vector<std::string> lines = sdk_play_test::linesOfPlayer(run.out, player, true);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "release in callback"), 1);
    EXPECT_EQ(lines.back(), "release in callback") << "a callback came after the release";
    const auto frames =
        std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("frame ", 0) == 0; });
    if (point == "prepared") {
      // The first picture only, when it came between the prepared state and
      // its report (sdk_play_test::frameListFault).
      const std::vector<long long> pts = sdk_play_test::framePtsOfPlayer(run.out, player);
      EXPECT_TRUE(pts.empty() || pts == std::vector<long long>{0}) << run.out;
      EXPECT_EQ(lines[lines.size() - 2], "OnPrepared");
    } else if (point == "completion") {
      EXPECT_EQ(sdk_play_test::frameListFault(sdk_play_test::framePtsOfPlayer(run.out, player), 50, 40), "");
      EXPECT_EQ(lines[lines.size() - 2], "OnCompletion");
    } else {
      EXPECT_EQ(frames, std::stoi(point.substr(6)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachPoint, SdkPlayReleaseInE2E,
                         ::testing::Values("prepared", "completion", "frame:1", "frame:25"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), ':', '_');
                           return name;
                         });

}  // namespace
