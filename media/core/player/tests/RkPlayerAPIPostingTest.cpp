// How the core player posts: replacing queued seeks, clearing the queue for
// the life-cycle messages, the order of the two lists, the interrupt flags,
// and destruction in mid-play.

#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "media/core/player/RkPlayerMessages.h"
#include "media/core/player/tests/RkPlayerAPITestSupport.h"

namespace {

// Counts the posts on a player's queue, so a test can wait until a block of
// another thread is really queued.
class PostCounter final : public IRkMessageQueueCallback {
 public:
  void onMessagePosted() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_posts;
    m_cond.notify_all();
  }
  int posts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posts;
  }
  void waitFor(int posts) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait(lock, [&] { return m_posts >= posts; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  int m_posts = 0;
};

// Blocks the player thread inside the handling of SET_LOOPBACK until the
// gate opens, so that later posts stay queued.
void holdPlayerThread(RkScriptedPlayer& player) {
  player.script.closeGate();
  player.script.setAction(RK_PLAYER_MSG_API_SET_LOOPBACK,
                          [&player](RkMessageQueue::MessageBlock&) { player.script.waitAtGate(); });
  player.api->setLoopback(false, 0, 0);
  player.script.waitUntilSomeoneAtGate();
}

TEST(RkPlayerAPIPosting, OnlyTheLastQueuedSeekSurvives) {
  RkScriptedPlayer player;
  player.driveTo(RK_PLAYER_API_STATE_PLAYING);
  player.fence();
  const size_t before = player.script.records().size();
  holdPlayerThread(player);
  EXPECT_EQ(player.api->seekToAsync(1000, 0, 1), 0);
  EXPECT_EQ(player.api->setAudioVolume(0.5f), 0);
  EXPECT_EQ(player.api->seekToAsync(2000, 0, 2), 0);
  // The position answers the pending target before the worker ran.
  EXPECT_EQ(player.api->getCurrentPositionMs(), 2000);
  player.script.openGate();
  player.fence();
  EXPECT_EQ(player.handledTypes(before),
            (std::vector<int32_t>{RK_PLAYER_MSG_API_SET_LOOPBACK, RK_PLAYER_MSG_API_SET_AUDIO_VOLUME,
                                  RK_PLAYER_MSG_API_SEEK}));
  EXPECT_EQ(player.script.records().back().type, RK_PLAYER_MSG_API_SET_VIDEO_SURFACE_WITH_TYPE);
  const auto records = player.script.records();
  EXPECT_EQ(records[records.size() - 2].long1, 2'000'000);
  EXPECT_EQ(records[records.size() - 2].long2, 2);
}

// STOP clears both lists: a queued synchronous block of another thread is
// answered with 11000001, queued blocks with parameter objects are deleted
// (the address sanitizer sees a double delete or a leak).
TEST(RkPlayerAPIPosting, StopAnswersClearedSynchronousPostersAndDropsQueuedBlocks) {
  PostCounter counter;
  RkScriptedPlayer player(&counter);
  player.driveTo(RK_PLAYER_API_STATE_PLAYING);
  player.fence();
  const size_t before = player.script.records().size();
  holdPlayerThread(player);
  EXPECT_EQ(player.api->setAudioNormalizeVolumeParams("I=-16"), 0);
  RkMessageQueue::MessageBlock stageEvent;
  stageEvent.msgType = RK_PLAYER_MSG_CB_DEMUXER_BUFFERING_DONE;
  stageEvent.pParamsObject = new RkPlayerMessageParamsProgramInfo();
  EXPECT_EQ(player.api->sendCallbackMessage(stageEvent, RkMessageQueue::kAppend), 0);

  const int postsBefore = counter.posts();
  int32_t drainResult = 0;
  std::thread drainer([&] {
    RkMessageQueue::MessageBlock drain;
    drain.msgType = RK_PLAYER_MSG_API_DRAIN_SUBTITLE;
    drain.bSync = true;
    drainResult = player.api->sendMessage(drain, RkMessageQueue::kAppend);
  });
  counter.waitFor(postsBefore + 1);
  EXPECT_TRUE(player.api->isRendererInterrupted());  // a synchronous post waits

  int32_t stopResult = -1;
  std::thread stopper([&] { stopResult = player.api->stop(); });
  drainer.join();  // answered by the clear, while the player thread still waits at the gate
  EXPECT_EQ(drainResult, 11000001);
  player.script.openGate();
  stopper.join();
  EXPECT_EQ(stopResult, 0);
  EXPECT_FALSE(player.api->isRendererInterrupted());
  EXPECT_EQ(player.handledTypes(before),
            (std::vector<int32_t>{RK_PLAYER_MSG_API_SET_LOOPBACK, RK_PLAYER_MSG_API_STOP}));
}

TEST(RkPlayerAPIPosting, ClientMessagesOvertakeStageEvents) {
  RkScriptedPlayer player;
  player.fence();
  const size_t before = player.script.records().size();
  holdPlayerThread(player);
  RkMessageQueue::MessageBlock stageEvent;
  stageEvent.msgType = RK_PLAYER_MSG_CB_DEMUXER_BUFFERING_DONE;
  EXPECT_EQ(player.api->sendCallbackMessage(stageEvent, RkMessageQueue::kAppend), 0);
  EXPECT_EQ(player.api->setAudioMute(true), 0);
  player.script.openGate();
  player.script.waitForRecords(before + 3);
  EXPECT_EQ(player.handledTypes(before),
            (std::vector<int32_t>{RK_PLAYER_MSG_API_SET_LOOPBACK, RK_PLAYER_MSG_API_SET_AUDIO_MUTE,
                                  RK_PLAYER_MSG_CB_DEMUXER_BUFFERING_DONE}));
  EXPECT_EQ(player.script.records().back().group, RkPlayerMessageGroup::kDemuxer);
}

// The renderer-interrupt flag is up exactly while a synchronous post waits;
// the demuxer-interrupt flag during STOP and from RELEASE on.
TEST(RkPlayerAPIPosting, InterruptFlagsFollowTheWaitingPosts) {
  RkScriptedPlayer player;
  player.driveTo(RK_PLAYER_API_STATE_PLAYING);
  player.fence();
  size_t count = player.script.records().size();
  EXPECT_FALSE(player.api->isRendererInterrupted());
  player.api->setAudioVolume(1.0f);  // asynchronous, alone in the queue
  player.script.waitForRecords(++count);
  EXPECT_FALSE(player.script.records().back().rendererInterrupted);
  EXPECT_FALSE(player.script.records().back().demuxerInterrupted);
  player.api->setVideoSurface(nullptr);  // synchronous
  EXPECT_TRUE(player.script.records().back().rendererInterrupted);
  EXPECT_FALSE(player.api->isRendererInterrupted());

  const size_t before = player.script.records().size();
  player.api->release();
  const auto records = player.script.records();
  ASSERT_EQ(records.size(), before + 3);
  const struct {
    int32_t type;
    bool demuxer;
  } expected[] = {{RK_PLAYER_MSG_API_STOP, true}, {RK_PLAYER_MSG_API_RESET, false}, {RK_PLAYER_MSG_API_RELEASE, true}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[before + i].type, expected[i].type);
    EXPECT_TRUE(records[before + i].sync);
    EXPECT_TRUE(records[before + i].rendererInterrupted);
    EXPECT_EQ(records[before + i].demuxerInterrupted, expected[i].demuxer) << expected[i].type;
  }
  EXPECT_TRUE(player.api->isDemuxerInterrupted());  // stays set after RELEASE
  EXPECT_EQ(player.script.workersDestroyed(), 1);
}

TEST(RkPlayerAPIPosting, DestroyingAPlayingPlayerStopsResetsReleasesAndJoins) {
  RkScriptedPlayer player;
  player.driveTo(RK_PLAYER_API_STATE_PLAYING);
  player.fence();
  const size_t before = player.script.records().size();
  player.api.reset();
  EXPECT_EQ(player.handledTypes(before),
            (std::vector<int32_t>{RK_PLAYER_MSG_API_STOP, RK_PLAYER_MSG_API_RESET, RK_PLAYER_MSG_API_RELEASE}));
  EXPECT_EQ(player.script.workersDestroyed(), 1);  // the thread function ended before the join returned
}

// Times in milliseconds come from the caller (and over the wire from the
// messenger): the ones past the microsecond range stay the farthest time
// instead of wrapping to the other side.
TEST(RkPlayerAPIPosting, FarTimesSaturateWhenMadeMicroseconds) {
  RkScriptedPlayer player;
  player.driveTo(RK_PLAYER_API_STATE_PLAYING);
  player.fence();
  constexpr int64_t kFarthest = std::numeric_limits<int64_t>::max();
  constexpr int64_t kEarliest = std::numeric_limits<int64_t>::min() + 1;
  EXPECT_EQ(player.api->setLoopback(true, kFarthest, std::numeric_limits<int64_t>::min()), 0);
  player.fence();
  auto records = player.script.records();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[records.size() - 2].type, RK_PLAYER_MSG_API_SET_LOOPBACK);
  EXPECT_EQ(records[records.size() - 2].long1, kFarthest);
  EXPECT_EQ(records[records.size() - 2].long2, kEarliest);
  EXPECT_EQ(player.api->seekToAsync(kFarthest / 1000 + 1, 0, 3), 0);
  player.fence();
  records = player.script.records();
  EXPECT_EQ(records[records.size() - 2].type, RK_PLAYER_MSG_API_SEEK);
  EXPECT_EQ(records[records.size() - 2].long1, kFarthest);
}

}  // namespace
