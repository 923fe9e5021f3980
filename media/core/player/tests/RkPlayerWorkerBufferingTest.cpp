// The worker's buffering and timers on recording stages and the manual
// clock: first buffering reports the prepare, the preload timer ends a long
// one, a buffering ends when every demuxer is done or at its end, and the
// prepare and buffering timers end in their errors.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "media/core/player/tests/RkPlayerWorkerFixture.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkPlayerTimerThread.h"

namespace {

using namespace rkplayer_worker_testing;

class RkPlayerWorkerBufferingTest : public RkPlayerWorkerFixture {
 protected:
  RkPlayerWorkerBufferingTest() : poster(queue) { timerCallback = &poster; }
  // The worker's timer thread reports to the poster: it goes first.
  ~RkPlayerWorkerBufferingTest() override { worker.reset(); }

  void plainEvent(int32_t type) {
    Block block;
    block.msgType = type;
    deliver(block);
  }

  TimerPoster poster;
};

const std::string kPrepared = "async 1 0 1000 0";

// With buffering the prepare is reported when every demuxer finished its
// first buffering, once; the event center hears of the start of the prepare
// and, with the report, of its end.
TEST_F(RkPlayerWorkerBufferingTest, FirstBufferingReportsThePrepare) {
  constexpr int32_t kPrepareStart = 202;
  constexpr int32_t kPrepareFinished = 211;
  eventCenter = std::make_shared<rk_event_center::RkEventCenter>();
  auto events = std::make_shared<EventRecorder>();
  eventCenter->subscribe(events);
  config.setInt(rk_init_config::bufferStrategy, -1);
  makeWorker(sourceAssets(sourceTracks("video") + sourceTracks("audio")));
  ASSERT_EQ(prepare(false), 0);
  demuxerPrepared(0, 0);
  demuxerPrepared(1, 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_PREPARED);
  EXPECT_TRUE(client.reports.empty());
  EXPECT_EQ(events->count(kPrepareStart), 1);
  EXPECT_EQ(events->count(kPrepareFinished), 0) << "first buffering still runs";
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_FIRST_BUFFERING_DONE);
  EXPECT_TRUE(client.reports.empty()) << "one of two demuxers";
  EXPECT_EQ(events->count(kPrepareFinished), 0);
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_FIRST_BUFFERING_DONE);
  EXPECT_EQ(client.reports, std::vector<std::string>{kPrepared});
  EXPECT_EQ(stateRecorder.results, std::vector<int32_t>{0});
  EXPECT_EQ(events->count(kPrepareFinished), 1);
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_FIRST_BUFFERING_DONE);
  EXPECT_EQ(client.reports.size(), 1u);
  EXPECT_EQ(events->count(kPrepareFinished), 1) << "a late report ends nothing again";
  const auto* finished = events->events.back().get();
  EXPECT_EQ(finished->eventType, kPrepareFinished);
  EXPECT_EQ(finished->value.kind(), rk_event_center::RkEventValue().kind()) << "the event carries no value";

  // Without buffering an asynchronous prepare ends at once with the event; a
  // synchronous one reports nothing, so posts no end either.
  config.setInt(rk_init_config::bufferStrategy, 0);
  for (const bool synchronous : {false, true}) {
    events->events.clear();
    makeWorker("/media/a.mp4");
    ASSERT_EQ(prepare(synchronous), 0);
    if (!synchronous) demuxerPrepared(0, 0);
    EXPECT_EQ(events->count(kPrepareStart), 1) << "synchronous " << synchronous;
    EXPECT_EQ(events->count(kPrepareFinished), synchronous ? 0 : 1) << "synchronous " << synchronous;
  }
}

// A first buffering longer than 500 ms is ended by the preload timer: the
// demuxers stop it and the posted report finishes the prepare.
TEST_F(RkPlayerWorkerBufferingTest, ThePreloadTimerEndsALongFirstBuffering) {
  config.setInt(rk_init_config::bufferStrategy, -1);
  makeWorker("/media/a.mp4");
  ASSERT_EQ(prepare(false), 0);
  demuxerPrepared(0, 0);
  stages.clear();
  clock.advance(499999);
  clock.advance(1);
  ASSERT_TRUE(poster.waitForPosts(1));
  drainQueue();  // the expiry, then the first-buffering report it posted
  EXPECT_EQ(stages.lines(), std::vector<std::string>{"demuxer 0 stopFirstBufferingAsync"});
  EXPECT_EQ(client.reports, std::vector<std::string>{kPrepared});
}

// Two demuxers: the second done ends buffering once; a demuxer at its end
// counts as done; once every demuxer is at its end nothing buffers again.
TEST_F(RkPlayerWorkerBufferingTest, BufferingEndsWhenEveryDemuxerIsDoneOrAtItsEnd) {
  config.setInt(rk_init_config::bufferStrategy, -1);
  const std::string source = sourceAssets(sourceTracks("video") + sourceTracks("audio"));
  makeWorker(source);
  ASSERT_EQ(prepare(false), 0);
  demuxerPrepared(0, 0);
  demuxerPrepared(1, 0);
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_FIRST_BUFFERING_DONE);
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_FIRST_BUFFERING_DONE);
  ASSERT_EQ(state(RK_PLAYER_MSG_API_START), 0);
  client.reports.clear();
  stages.clear();

  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_BUFFER_EMPTY);
  EXPECT_EQ(stages.linesStartingWith("demuxer"),
            (std::vector<std::string>{"demuxer 0 startBufferingAsync 0", "demuxer 1 startBufferingAsync 0"}));
  EXPECT_EQ(stages.linesStartingWith("audio-rm"), std::vector<std::string>{"audio-rm pause"});
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_BUFFER_EMPTY);  // already buffering
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_BUFFERING_DONE);
  EXPECT_EQ(client.reports, std::vector<std::string>{"info 200 0 0"});
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_BUFFERING_DONE);
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_BUFFERING_DONE);  // handled already
  EXPECT_EQ(client.reports, (std::vector<std::string>{"info 200 0 0", "info 201 0 0"}));
  EXPECT_EQ(stages.linesStartingWith("audio-rm").back(), "audio-rm play");

  client.reports.clear();
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_BUFFER_EMPTY);
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_BUFFERING_DONE);
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_EOF_REACHED);
  EXPECT_EQ(client.reports, (std::vector<std::string>{"info 200 0 0", "info 201 0 0"}));
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_EOF_REACHED);
  client.reports.clear();
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_BUFFER_EMPTY);
  EXPECT_TRUE(client.reports.empty()) << "every demuxer is at its end";

  // Without buffering an empty queue starts nothing.
  config.setInt(rk_init_config::bufferStrategy, 0);
  startPlaying(source);
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_BUFFER_EMPTY);
  EXPECT_TRUE(client.reports.empty());
}

// The prepare and buffering timers end in their errors (types 1104, 1103).
TEST_F(RkPlayerWorkerBufferingTest, PrepareAndBufferingTimeoutsAreErrors) {
  makeWorker("/media/a.mp4");
  ASSERT_EQ(prepare(false), 0);
  clock.advance(60000000);
  ASSERT_TRUE(poster.waitForPosts(1));
  drainQueue();
  EXPECT_EQ(client.reports, std::vector<std::string>{"error 1104 11010002"});
  EXPECT_EQ(stateRecorder.results, std::vector<int32_t>{RK_ERROR_PLAYER_PREPARE_TIMEOUT});

  config.setInt(rk_init_config::bufferStrategy, -1);
  makeWorker("/media/a.mp4");
  ASSERT_EQ(prepare(false), 0);
  demuxerPrepared(0, 0);
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_FIRST_BUFFERING_DONE);
  ASSERT_EQ(state(RK_PLAYER_MSG_API_START), 0);
  client.reports.clear();
  plainEvent(RK_PLAYER_MSG_CB_DEMUXER_BUFFER_EMPTY);
  clock.advance(60000000);
  ASSERT_TRUE(poster.waitForPosts(2));
  drainQueue();
  EXPECT_EQ(client.reports, (std::vector<std::string>{"info 200 0 0", "error 1103 11010001"}));
}

}  // namespace
