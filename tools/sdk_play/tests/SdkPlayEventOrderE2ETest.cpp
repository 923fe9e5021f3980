// The order in which a host gets a player's events from the real adapter and
// core, through sdk_play: everything up to OnPrepared comes from the core's
// player thread in one fixed order (the object infos among them, which reach
// the player on that thread and are queued behind the infos reported before
// them); after it the audio and the video decoder report on their own
// threads, so only each stream's own order is fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "support/testing/TestClip.h"
#include "tools/sdk_play/testing/SdkPlayRun.h"

namespace {

using vantel::testing::ProcessResult;

TEST(SdkPlayEventOrderE2E, TheCoresEventsReachTheHostInTheirOrder) {
  vantel::testing::TempDir folder("sdk-play-order-");
  const std::string clip = folder.file("clip.mp4");
  // Two seconds of 320x240 H.264 at 25 frames per second with AAC sound.
  const ProcessResult made = vantel::testing::makeTestClip(clip);
  ASSERT_EQ(made.status, 0) << made.describe();

  const ProcessResult run = sdk_play_test::runSdkPlay({clip});
  ASSERT_EQ(run.status, 0) << run.describe();
  // The first player of a process has player id and play id 1000.
  EXPECT_NE(run.err.find("RkPlayer_C1000_T1000"), std::string::npos);
  EXPECT_NE(run.out.find("players destroyed=1"), std::string::npos);

  const std::vector<std::string> events = sdk_play_test::linesOfPlayer(run.out, 0, false);
  const std::vector<std::string> untilPrepared = {"OnInfo type=101 p1=0 p2=0",  // first clip opened
                                                  "OnInfo type=500 p1=0 p2=0",  // the video's crop, an object info
                                                  "OnVideoSizeChanged width=320 height=240",
                                                  "OnInfo type=107 p1=0 p2=0",   // first packet read
                                                  "OnInfo type=102 p1=0 p2=0",   // key packet read
                                                  "OnInfo type=1009 p1=0 p2=0",  // no download proxy serves the play
                                                  "OnPrepared"};
  ASSERT_GE(events.size(), untilPrepared.size() + 2);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + untilPrepared.size()), untilPrepared);
  // The clip's end, then the completion, last.
  EXPECT_EQ(events[events.size() - 2], "OnInfo type=152 p1=0 p2=0");
  EXPECT_EQ(events.back(), "OnCompletion");

  // Between them: each of these once, each stream's start before its type
  // and its first rendered frame.
  const std::vector<std::string> playing(events.begin() + untilPrepared.size(), events.end() - 2);
  const auto at = [&playing](const std::string& event) {
    EXPECT_EQ(std::count(playing.begin(), playing.end(), event), 1) << event;
    return std::find(playing.begin(), playing.end(), event) - playing.begin();
  };
  const auto audioStart = at("OnInfo type=103 p1=0 p2=0");
  const auto videoStart = at("OnInfo type=104 p1=0 p2=0");
  EXPECT_LT(audioStart, at("OnInfo type=203 p1=1 p2=0"));    // software audio decoder
  EXPECT_LT(videoStart, at("OnInfo type=204 p1=101 p2=0"));  // software video decoder
  EXPECT_LT(audioStart, at("OnInfo type=105 p1=0 p2=0"));
  EXPECT_LT(videoStart, at("OnInfo type=106 p1=0 p2=0"));
  // The core's clip start has no SDK number: it reaches the host as info 0.
  at("OnInfo type=0 p1=0 p2=0");
  // The encoder's SEI of the first picture, an object info from the core's thread.
  const auto seiInfos = std::count(playing.begin(), playing.end(), "OnInfo type=503 p1=0 p2=0");
  EXPECT_GE(seiInfos, 1);
  // And nothing else.
  EXPECT_EQ(static_cast<long>(playing.size()), 7 + seiInfos);
}

}  // namespace
