// The text-mode subtitle thread on SRT and ASS files made by ffmpeg: the
// texts it sends while the play position is stepped, their timing, queries
// by position, selection and its errors.
#include "media/core/subtitle/RkSubtitleThread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkSubtitlePlayerDouble.h"
#include "media/core/testing/RkSubtitleSuite.h"
#include "media/core/utils/RkErrorCode.h"
#include "support/testing/ManualClock.h"

namespace {

using rk_test::RkSubtitlePlayerDouble;
using vantel::testing::ManualClock;

const std::string kCueTwo = "first line\\Nsecond line";

class RkSubtitleThreadTest : public rk_test::RkSubtitlePerFileSuite<> {
 protected:
  static RkSubtitleLoadParams source(const std::string& name) {
    RkSubtitleLoadParams params;
    params.sourceType = RkSubtitleLoadParams::kExternal;
    params.url = dir_->file(name);
    return params;
  }
};

TEST_P(RkSubtitleThreadTest, SendsEachCueAndEachClearingNearItsBoundary) {
  ManualClock clock(0);
  RkSubtitlePlayerDouble player(0, 0, nullptr, &clock);
  ASSERT_EQ(player.addTrack(7, source(GetParam())), 0);
  ASSERT_EQ(player.waitLoadResult(7), 0);
  player.selectAndStart(7);
  EXPECT_EQ(player.waitSelectResult(7), 0);
  clock.waitForSleepers(1);
  for (int64_t position = 50; position <= 6500; position += 50) {
    player.setPositionMs(position);
    rk_test::advanceAndSettle(clock, 50000);
  }
  const std::vector<rk_test::RkReceivedText> texts = player.texts();
  struct Expected {
    std::string text;
    int64_t boundaryMs;
  };
  const std::vector<Expected> expected = {{"cue one, with a comma", 1000}, {"", 2500}, {kCueTwo, 3000},
                                          {"", 4000},                      {"cue three", 5000}, {"", 6000}};
  ASSERT_EQ(texts.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(texts[i].text, expected[i].text);
    EXPECT_GE(texts[i].positionMs, expected[i].boundaryMs);
    EXPECT_LE(texts[i].positionMs, expected[i].boundaryMs + 60);
  }
  EXPECT_EQ(player.track(7)->getSubtitleTrackTextFromUser(3500), kCueTwo);
  // Back to the start: the search begins again at the first cue.
  EXPECT_EQ(player.track(7)->getSubtitleTrackTextFromUser(1200), "cue one, with a comma");
  EXPECT_EQ(player.track(7)->getSubtitleTrackTextFromUser(2700), "");
  ASSERT_EQ(player.track(7)->getTrackInfoList().size(), 1u);
  EXPECT_EQ(player.track(7)->getTrackInfoList()[0].trackType, RkMediaTrackInfo::kSubtitle);
}

TEST_P(RkSubtitleThreadTest, SleepsAThirdOfTheTimeLeftAndFiftyMsNearABoundary) {
  ManualClock clock(0);
  RkSubtitlePlayerDouble player(0, 0, nullptr, &clock);
  player.setPositionMs(1200);
  ASSERT_EQ(player.addTrack(1, source(GetParam())), 0);
  ASSERT_EQ(player.waitLoadResult(1), 0);
  player.selectAndStart(1);
  clock.waitForSleepers(1);
  // Cue one (1000 to 2500 ms) is on screen: the next look comes after a third
  // of the 1300 ms left.
  const std::vector<ManualClock::Wait> waits = clock.waits();
  ASSERT_FALSE(waits.empty());
  EXPECT_EQ(waits.back().deadlineUs - waits.back().atUs, 433000);
  player.setPositionMs(2900);  // the next cue starts in 100 ms
  rk_test::advanceAndSettle(clock, 433000);
  EXPECT_EQ(clock.waits().back().deadlineUs - clock.waits().back().atUs, 50000);
}

TEST_P(RkSubtitleThreadTest, SelectionOutsideTheStreamsIsRefused) {
  ManualClock clock(0);
  RkSubtitlePlayerDouble player(0, 0, nullptr, &clock);
  ASSERT_EQ(player.addTrack(3, source(GetParam())), 0);
  ASSERT_EQ(player.waitLoadResult(3), 0);
  player.track(3)->start();
  for (int index : {5, 1, -1}) {
    player.track(3)->selectSubtitleTrackAsync(index);
  }
  player.track(3)->selectSubtitleTrackAsync(0);
  EXPECT_EQ(player.waitSelectResult(3, 4), 0);
  EXPECT_EQ(player.selectResults(3),
            (std::vector<int>{RK_ERROR_GENERAL_FAILED, RK_ERROR_GENERAL_FAILED, RK_ERROR_GENERAL_FAILED, 0}));
  // The refusals came first, in order; the stream stays usable.
  player.setPositionMs(5500);
  EXPECT_EQ(player.track(3)->getSubtitleTrackTextFromUser(5500), "cue three");
}

INSTANTIATE_TEST_SUITE_P(Files, RkSubtitleThreadTest, ::testing::Values("a.srt", "a.ass"));

TEST(RkSubtitleThreadBasics, RefusalsBeforePrepareAndSelectResults) {
  RkCoreLogCapture log;
  ManualClock clock(0);
  RkSubtitlePlayerDouble player(0, 0, nullptr, &clock);
  RkSubtitleLoadParams missing;
  missing.sourceType = RkSubtitleLoadParams::kExternal;
  missing.url = "/nonexistent/folder/a.srt";
  ASSERT_EQ(player.addTrack(1, missing), 0);
  EXPECT_NE(player.waitLoadResult(1), 0);
  EXPECT_EQ(player.track(1)->getSubtitleTrackTextFromUser(1000), "");
  EXPECT_TRUE(log.contains("RkSubtitleThread api get track text not success, thread not init."));
  EXPECT_TRUE(player.track(1)->getTrackInfoList().empty());

  RkSubtitleLoadParams embedded;
  embedded.sourceType = RkSubtitleLoadParams::kEmbedded;
  EXPECT_EQ(player.addTrack(2, embedded), RK_ERROR_GENERAL_INVALID_ARG);
}

}  // namespace

namespace {

struct RecordingParserCallback : IRkSubtitleParserCallback {
  std::mutex mutex;
  std::vector<int> loadResults;
  void onSubtitleLoadResult(int, int errorCode) override {
    std::lock_guard<std::mutex> lock(mutex);
    loadResults.push_back(errorCode);
  }
  void onSubtitleSelectResult(int, int, int64_t) override {}
};

class RkSubtitleThreadStopTest : public rk_test::RkSubtitlePerFileSuite<> {};

// Messages go before the read passes: a stop queued right behind the open is
// taken before the load reads a cue, and the load must still be answered (a
// failure), or the player waits for it for ever.
TEST_P(RkSubtitleThreadStopTest, AStopTakenBeforeTheFirstReadPassStillAnswersTheLoad) {
  RecordingParserCallback parser;
  RkSubtitleLoadParams params;
  params.sourceType = RkSubtitleLoadParams::kExternal;
  params.url = dir_->file(GetParam());
  ManualClock clock(0);
  RkSubtitleThread thread(params, 1, &parser, nullptr, &clock);
  ASSERT_EQ(thread.loadAsync(), 0);
  // Not stop(): its interrupt would fail the open itself, before the window.
  RkMessageQueue::MessageBlock stop;
  stop.msgType = RkSubtitleThread::MSG_STOP;
  ASSERT_EQ(thread.messageQueue()->postMessage(stop, RkMessageQueue::kNormalList, RkMessageQueue::kAppend), 0);
  // A synchronous post behind it returns once the thread has ended.
  RkMessageQueue::MessageBlock after;
  after.msgType = RkSubtitleThread::MSG_GET_TRACKTEXT;
  after.bSync = true;
  thread.messageQueue()->postMessage(after, RkMessageQueue::kNormalList, RkMessageQueue::kAppend);
  std::lock_guard<std::mutex> lock(parser.mutex);
  EXPECT_EQ(parser.loadResults, std::vector<int>{RK_ERROR_GENERAL_FAILED});
}

INSTANTIATE_TEST_SUITE_P(Files, RkSubtitleThreadStopTest, ::testing::Values("a.srt"));

}  // namespace
