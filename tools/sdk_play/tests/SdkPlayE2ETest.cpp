// sdk_play plays an FFmpeg-made clip on two SDK players at once, in this
// process, through the real adapter and core: each player's callbacks come in
// a host's order and both players end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "support/testing/TestClip.h"
#include "tools/sdk_play/testing/SdkPlayRun.h"

namespace {

using vantel::testing::ProcessResult;

TEST(SdkPlayE2E, TwoPlayersPlayAClipInAHostsOrder) {
  vantel::testing::TempDir folder("sdk-play-");
  const std::string clip = folder.file("clip.mp4");
  const ProcessResult made = vantel::testing::makeTestClip(clip);
  ASSERT_EQ(made.status, 0) << made.describe();

  const ProcessResult run = sdk_play_test::runSdkPlay({"--players=2", clip});
  ASSERT_EQ(run.status, 0) << run.describe();
  // The players' ids and play ids count from 1000, in the order they were made.
  const size_t first = run.err.find("RkPlayer_C1000_T1000");
  const size_t second = run.err.find("RkPlayer_C1001_T1001");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);

  for (int player = 0; player < 2; ++player) {
    SCOPED_TRACE("player " + std::to_string(player));
    const std::vector<std::string> events = sdk_play_test::linesOfPlayer(run.out, player, false);
    ASSERT_FALSE(events.empty());
    size_t prepared = events.size();
    int started = 0, firstFrame = 0;
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i] == "OnPrepared" && prepared == events.size()) prepared = i;
      started += events[i].rfind("OnInfo type=105 ", 0) == 0;
      firstFrame += events[i].rfind("OnInfo type=106 ", 0) == 0;
      EXPECT_EQ(events[i].find("OnError"), std::string::npos) << events[i];
      EXPECT_EQ(events[i].find("OnStateChange"), std::string::npos) << events[i];
    }
    ASSERT_LT(prepared, events.size()) << "no OnPrepared";
    ASSERT_GT(prepared, 0u);
    EXPECT_EQ(events[prepared - 1], "OnInfo type=1009 p1=0 p2=0") << "the info right before OnPrepared";
    EXPECT_EQ(started, 1);
    EXPECT_EQ(firstFrame, 1);
    EXPECT_EQ(events.back(), "OnCompletion");
  }
  EXPECT_NE(run.out.find("players destroyed=2"), std::string::npos);
}

}  // namespace
