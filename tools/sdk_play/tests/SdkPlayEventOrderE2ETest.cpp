// The order in which a host gets a player's events from the real adapter and
// core, through sdk_play: the core's player thread reports in one fixed order
// (the object infos among them, which reach the player on that thread and are
// queued behind the infos reported before them); the audio and the video
// decoder report on their own threads, so only each stream's own order is
// fixed.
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
  // The decoders' reports: each stream's start, its decoder's type and its
  // first rendered frame. The decoder threads start while the player
  // prepares, so on a busy machine their first reports may come before
  // OnPrepared; only each stream's own order is fixed.
  const std::vector<std::string> audio = {"OnInfo type=103 p1=0 p2=0",    // audio start
                                          "OnInfo type=203 p1=1 p2=0",    // software audio decoder
                                          "OnInfo type=105 p1=0 p2=0"};   // first audio rendered
  const std::vector<std::string> video = {"OnInfo type=104 p1=0 p2=0",    // video start
                                          "OnInfo type=204 p1=101 p2=0",  // software video decoder
                                          "OnInfo type=106 p1=0 p2=0"};   // first video rendered
  const auto isStreamReport = [&](const std::string& event) {
    return std::find(audio.begin(), audio.end(), event) != audio.end() ||
           std::find(video.begin(), video.end(), event) != video.end();
  };
  // A busy machine may starve the buffers while the clip plays: buffering
  // starts and ends come in pairs whenever that happens, and say nothing of
  // the order under test.
  const std::string bufferingStart = "OnInfo type=200 p1=0 p2=0", bufferingEnd = "OnInfo type=201 p1=0 p2=0";
  EXPECT_EQ(std::count(events.begin(), events.end(), bufferingStart),
            std::count(events.begin(), events.end(), bufferingEnd));
  std::vector<std::string> core;
  for (const std::string& event : events)
    if (!isStreamReport(event) && event != bufferingStart && event != bufferingEnd) core.push_back(event);

  const std::vector<std::string> untilPrepared = {"OnInfo type=101 p1=0 p2=0",  // first clip opened
                                                  "OnInfo type=500 p1=0 p2=0",  // the video's crop, an object info
                                                  "OnVideoSizeChanged width=320 height=240",
                                                  "OnInfo type=107 p1=0 p2=0",   // first packet read
                                                  "OnInfo type=102 p1=0 p2=0",   // key packet read
                                                  "OnInfo type=1009 p1=0 p2=0",  // no download proxy serves the play
                                                  "OnPrepared"};
  ASSERT_GE(core.size(), untilPrepared.size() + 2);
  EXPECT_EQ(std::vector<std::string>(core.begin(), core.begin() + untilPrepared.size()), untilPrepared);
  // The clip's end, then the completion, last of all.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "OnInfo type=152 p1=0 p2=0");
  EXPECT_EQ(events.back(), "OnCompletion");

  // Each decoder report once, each stream's start before its decoder's type
  // and its first rendered frame, all before the clip's end.
  const auto at = [&events](const std::string& event) {
    EXPECT_EQ(std::count(events.begin(), events.end(), event), 1) << event;
    return std::find(events.begin(), events.end(), event) - events.begin();
  };
  for (const auto* stream : {&audio, &video}) {
    const auto start = at((*stream)[0]);
    EXPECT_LT(start, at((*stream)[1])) << (*stream)[1];
    EXPECT_LT(start, at((*stream)[2])) << (*stream)[2];
    EXPECT_LT(at((*stream)[2]), static_cast<long>(events.size()) - 2) << (*stream)[2];
  }
  // After OnPrepared the core's own thread reports the clip start (no SDK
  // number: it reaches the host as info 0) and the encoder's SEI of the
  // first picture (an object info), and nothing else.
  const std::vector<std::string> coreAfter(core.begin() + untilPrepared.size(), core.end() - 2);
  EXPECT_EQ(std::count(coreAfter.begin(), coreAfter.end(), "OnInfo type=0 p1=0 p2=0"), 1);
  const auto seiInfos = std::count(coreAfter.begin(), coreAfter.end(), "OnInfo type=503 p1=0 p2=0");
  EXPECT_GE(seiInfos, 1);
  EXPECT_EQ(static_cast<long>(coreAfter.size()), 1 + seiInfos) << run.out;
}

}  // namespace
