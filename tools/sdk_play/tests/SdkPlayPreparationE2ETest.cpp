// What a host sees of the preparation through sdk_play, with the real
// adapter and core: the core's preparation infos (first clip opened, first
// packet read, key packet read) once each and the video size, all before
// OnPrepared, with info 1009 (proxy not in use) right before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/testing/TempDir.h"
#include "support/testing/TestClip.h"
#include "tools/sdk_play/testing/SdkPlayRun.h"

namespace {

TEST(SdkPlayPreparationE2E, ThePreparationInfosComeBeforeOnPrepared) {
  vantel::testing::TempDir folder("sdk-play-prepare-");
  const std::string clip = folder.file("clip320x240.mp4");
  const vantel::testing::ProcessResult made = vantel::testing::makeTestClip(clip);
  ASSERT_EQ(made.status, 0) << made.describe();
  const vantel::testing::ProcessResult run = sdk_play_test::runSdkPlay({clip});
  ASSERT_EQ(run.status, 0) << run.describe();

  const std::vector<std::string> events = sdk_play_test::linesOfPlayer(run.out, 0, false);
  const auto prepared = std::find(events.begin(), events.end(), "OnPrepared");
  ASSERT_NE(prepared, events.end()) << run.out;
  ASSERT_NE(prepared, events.begin());
  EXPECT_EQ(*(prepared - 1), "OnInfo type=1009 p1=0 p2=0");
  for (const char* info : {"OnInfo type=101 p1=0 p2=0", "OnInfo type=107 p1=0 p2=0", "OnInfo type=102 p1=0 p2=0"}) {
    EXPECT_EQ(std::count(events.begin(), prepared, info), 1) << info << " before OnPrepared";
    EXPECT_EQ(std::count(events.begin(), events.end(), info), 1) << info;
  }
  EXPECT_EQ(std::count(events.begin(), prepared, "OnVideoSizeChanged width=320 height=240"), 1);
}

}  // namespace
