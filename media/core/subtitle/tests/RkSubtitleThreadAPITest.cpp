// The render-mode track (facade and worker) against a recording render
// manager: seek detection thresholds, pacing, drain, load failures and the
// API state machine.
#include "media/core/subtitle/RkSubtitleThreadAPI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>  // AVSubtitle, read from the pushed subtitles
}

#include "media/core/queues/RkDemuxerPacketQueue.h"
#include "media/core/subtitle/IRkSubtitleRenderManager.h"
#include "media/core/subtitle/RkSubtitleDecoder.h"
#include "media/core/subtitle/RkSubtitleThreadImpl.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkDecodeTestMedia.h"
#include "media/core/testing/RkSubtitlePlayerDouble.h"
#include "media/core/testing/RkSubtitleSuite.h"
#include "media/core/utils/RkCodecParametersWrapper.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPacketWrapper.h"
#include "support/testing/ManualClock.h"

namespace {

using rk_test::RkSubtitlePlayerDouble;
using vantel::testing::ManualClock;

// Keeps what the tracks push and the callbacks they register.
class RecordingRenderManager : public IRkSubtitleRenderManager {
 public:
  void addEventCallback(IEventCallback* callback) override {
    std::lock_guard<std::mutex> lock(mutex_);
    callbacks_.push_back(callback);
    changed_.notify_all();
  }
  void removeEventCallback(IEventCallback* callback) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(callbacks_, callback);
  }
  int setInterruptCallback(void*) override { return 0; }
  int pushSubtitle(int, std::unique_ptr<RkSubtitle> subtitle, bool) override {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint32_t start = subtitle->av()->start_display_time;
    starts_.push_back(start);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holdAt_ || *holdAt_ != start; });
    return 0;
  }
  int flush() override { return 0; }
  int flush(int, bool) override { return 0; }
  int start() override { return 0; }
  int pause() override { return 0; }
  int stop() override { return 0; }
  int setSubtitleRenderTarget(void*) override { return 0; }
  int setRenderParams(const RkSubtitleRenderParams&) override { return 0; }
  int setSubtitleGravity(int) override { return 0; }
  int getSubtitleSnapshot(RkFrame**, int, int, int) override { return 0; }
  int selectTrackAsync(int) override { return 0; }
  int deselectTrackAsync(int) override { return 0; }

  IEventCallback* waitForCallback() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !callbacks_.empty(); });
    return callbacks_.front();
  }
  void waitForPushes(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return starts_.size() >= count; });
  }
  std::vector<uint32_t> starts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return starts_;
  }
  // Keeps the pushing thread inside pushSubtitle at the subtitle that starts
  // at `startMs` (recorded already) until release().
  void holdAt(uint32_t startMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    holdAt_ = startMs;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    holdAt_.reset();
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<IEventCallback*> callbacks_;
  std::vector<uint32_t> starts_;
  std::optional<uint32_t> holdAt_;
};

// Answers every wait at once and keeps its length.
class InstantClock : public support::Clock {
 public:
  int64_t nowUs() override { return now_; }
  bool waitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, int64_t deadlineUs) override {
    waits.push_back(deadlineUs - now_);
    now_ = deadlineUs;
    return true;
  }
  std::vector<int64_t> waits;

 private:
  int64_t now_ = 0;
};

// A queue that always has a packet counted and never hands one out.
class StuckQueue : public RkDemuxerPacketQueue {
 public:
  StuckQueue() : RkDemuxerPacketQueue(0, 0, RK_TRACK_TYPE_SUBTITLE, kSubtitleMaxBufferDurationUs,
                                      kSubtitleMaxBufferDurationLimitUs) {}
  int32_t getSubtitlePacketCnt(int32_t) override { return 1; }
  int readSubtitlePacket(int32_t, RkPacketWrapper&) override {
    ++reads;
    return RK_ERROR_GENERAL_TRY_AGAIN;
  }
  std::atomic<int> reads{0};
};

// The items of a subtitle file as the player's demuxer queues them for an
// embedded track: the stream's codec parameters first, then one packet a cue.
// Empty when the file has no subtitle stream.
std::vector<std::unique_ptr<RkPacketWrapper>> embeddedItemsOf(const std::string& path) {
  std::vector<std::unique_ptr<RkPacketWrapper>> items;
  const auto stream = rkcore::testing::demuxFirstStream(path, 2);
  if (!stream) return items;
  auto head = std::make_unique<RkPacketWrapper>();
  head->mediaType = RK_MEDIA_TYPE_SUBTITLE;
  head->getCodecParametersWrapper(true)->setSubtitleCodecParams(stream->params);
  items.push_back(std::move(head));
  for (RkPacket*& packet : stream->packets) {
    auto item = std::make_unique<RkPacketWrapper>();
    item->mediaType = RK_MEDIA_TYPE_SUBTITLE;
    item->packet = std::exchange(packet, nullptr);  // the wrapper owns it now
    items.push_back(std::move(item));
  }
  return items;
}

class RkSubtitleThreadAPITest : public rk_test::RkSubtitleSuite<rk_test::kDrawsText> {
 protected:
  static RkSubtitleLoadParams external(const std::string& url) {
    RkSubtitleLoadParams params;
    params.sourceType = RkSubtitleLoadParams::kExternal;
    params.url = url;
    return params;
  }
  RkSubtitleThreadAPIParams params(IRkSubtitleRenderManager* manager) {
    RkSubtitleThreadAPIParams p;
    p.parserCallback = &player_;
    p.sendTextCallback = &player_;
    p.renderManager = manager;
    return p;
  }

  RkSubtitlePlayerDouble player_{0, 1};
  RecordingRenderManager manager_;
};

TEST_F(RkSubtitleThreadAPITest, SeekIsAJumpOfMoreThan100MsBackOr400MsAhead) {
  struct Case {
    int sourceType;
    int64_t nextMs;
    bool seek;
  };
  const Case cases[] = {
      {RkSubtitleLoadParams::kExternal, 900, false}, {RkSubtitleLoadParams::kExternal, 899, true},
      {RkSubtitleLoadParams::kExternal, 1400, false}, {RkSubtitleLoadParams::kExternal, 1401, true},
      {RkSubtitleLoadParams::kExternal, -5000, false},  // no player: ignored
      {RkSubtitleLoadParams::kEmbedded, 5000, false},   // the player's demuxer seeks those
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nextMs);
    RkSubtitleLoadParams source = external(dir_->file("a.srt"));
    source.sourceType = c.sourceType;
    RkSubtitleThreadAPI track(0, 1, source, params(&manager_));
    // The last position is 0 after construction: reach 1000 ms in steps.
    for (int64_t position = 0; position <= 1000; position += 250) track.OnPlayPositionUpdate(position);
    RkCoreLogCapture log(RK_LOG_LEVEL_INFO);
    track.OnPlayPositionUpdate(c.nextMs);
    EXPECT_EQ(log.contains("[Sub]3.0 seek is detected, last_pos=1000ms"), c.seek);
    EXPECT_EQ(track.lastPositionMs(), c.nextMs < 0 ? 1000 : c.nextMs);
  }
}

TEST_F(RkSubtitleThreadAPITest, FirstTwoSubtitlesGoAtOnceThenAThirdOfTheDistanceIsWaited) {
  ManualClock clock(0);
  RkCoreLogCapture log(RK_LOG_LEVEL_INFO);
  RkSubtitleThreadAPI track(0, 1, external(dir_->file("a.srt")), params(&manager_), &clock);
  track.loadAsync();
  ASSERT_EQ(player_.waitLoadResult(1), 0);
  IRkSubtitleRenderManager::IEventCallback* callback = manager_.waitForCallback();
  for (int64_t position = 0; position <= 2000; position += 400) callback->OnPlayPositionUpdate(position);
  // The demuxer reports the end of the file when it gets there, and that
  // report, like any message, ends or forestalls a wait. Keep the worker at
  // the second cue until the report is queued, so that it is taken before the
  // third cue and not in the middle of the wait under test.
  manager_.holdAt(3000);
  track.start();
  while (!log.contains("OnDemuxerEofReached enter")) std::this_thread::yield();
  track.state();  // the facade posts the report under the lock this takes
  manager_.release();
  // Cues at 1 s and 3 s are pushed without a wait; after the one at 5 s,
  // which lies 3 s ahead of the play position, a third of that is waited.
  clock.waitForSleepers(1);
  EXPECT_EQ(manager_.starts(), (std::vector<uint32_t>{1000, 3000, 5000}));
  ASSERT_EQ(clock.waits().size(), 1u);
  EXPECT_EQ(clock.waits()[0].deadlineUs - clock.waits()[0].atUs, 1000000);
  // A message ends the wait early: the worker, which handles messages only
  // between subtitles, takes it although the clock has not moved.
  track.flush();
  while (!log.contains("got message(MSG_FLUSH)")) std::this_thread::yield();
  EXPECT_EQ(clock.waits().size(), 1u);
  track.stop();
}

TEST_F(RkSubtitleThreadAPITest, AMessageHandledBeforeASubtitleLeavesItsWaitInPlace) {
  // An embedded track, fed here, so that the worker meets an empty queue
  // between the second cue and the third.
  const auto items = embeddedItemsOf(dir_->file("a.srt"));
  ASSERT_EQ(items.size(), 4u);  // parameters, cues at 1 s, 3 s and 5 s
  RkDemuxerPacketQueue queue(0, 5, RK_TRACK_TYPE_SUBTITLE, RkDemuxerPacketQueue::kSubtitleMaxBufferDurationUs,
                             RkDemuxerPacketQueue::kSubtitleMaxBufferDurationLimitUs);
  queue.allocateSubtitleQueue(0);
  ManualClock clock(0);
  RkCoreLogCapture log(RK_LOG_LEVEL_INFO);
  RkSubtitleLoadParams source;
  source.sourceType = RkSubtitleLoadParams::kEmbedded;
  source.packetSource = &queue;
  source.streamIndex = 0;
  RkSubtitleThreadAPI track(0, 5, source, params(&manager_), &clock);
  track.loadAsync();
  ASSERT_EQ(player_.waitLoadResult(5), 0);
  IRkSubtitleRenderManager::IEventCallback* callback = manager_.waitForCallback();
  for (int64_t position = 0; position <= 2000; position += 400) callback->OnPlayPositionUpdate(position);
  for (size_t i = 0; i < 3; ++i) ASSERT_EQ(queue.writeSubtitlePacket(0, *items[i]), 0);
  track.start();
  manager_.waitForPushes(2);
  // A message comes while the queue is empty and is handled at once.
  track.flush();
  while (!log.contains("got message(MSG_FLUSH)")) std::this_thread::yield();
  // Then the cue at 5 s, 3 s ahead, and the one at 1 s once more, which lies
  // behind the play position. The message is done with: the first waits a
  // third of its distance, and the second is not pushed while it waits.
  ASSERT_EQ(queue.writeSubtitlePacket(0, *items[3]), 0);
  ASSERT_EQ(queue.writeSubtitlePacket(0, *items[1]), 0);
  while (clock.sleeps() == 0 && manager_.starts().size() < 4) std::this_thread::yield();
  EXPECT_EQ(manager_.starts(), (std::vector<uint32_t>{1000, 3000, 5000}));
  ASSERT_EQ(clock.waits().size(), 1u);
  EXPECT_EQ(clock.waits()[0].deadlineUs - clock.waits()[0].atUs, 1000000);
  track.stop();
}

TEST_F(RkSubtitleThreadAPITest, DrainGivesUpAfterFiftyEmptyReads) {
  StuckQueue queue;
  queue.allocateSubtitleQueue(2);
  InstantClock clock;
  RkSubtitleLoadParams source;
  source.sourceType = RkSubtitleLoadParams::kEmbedded;
  source.packetSource = &queue;
  source.streamIndex = 2;
  RkSubtitleThreadAPI track(0, 4, source, params(&manager_), &clock);
  track.loadAsync();
  ASSERT_EQ(player_.waitLoadResult(4), 0);
  track.drain();
  EXPECT_EQ(queue.reads.load(), RkSubtitleThreadImpl::kDrainRetries);
  EXPECT_EQ(clock.waits, std::vector<int64_t>(RkSubtitleThreadImpl::kDrainRetries, RkSubtitleThreadImpl::kDrainRetryUs));
  track.stop();
}

TEST_F(RkSubtitleThreadAPITest, LoadFailuresReachThePlayer) {
  struct Case {
    const char* what;
    std::string url;
    bool withManager;
    int expected;  // 0: any failure
  };
  const Case cases[] = {
      {"empty url", "", true, RK_ERROR_GENERAL_INVALID_ARG},
      {"no render manager", dir_->file("a.srt"), false, RK_ERROR_GENERAL_INVALID_ARG},
      {"missing file", dir_->file("missing.srt"), true, 0},
  };
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RkSubtitleThreadAPI track(0, id, external(c.url), params(c.withManager ? &manager_ : nullptr));
    track.loadAsync();
    const int result = player_.waitLoadResult(id);
    if (c.expected != 0) {
      EXPECT_EQ(result, c.expected);
    } else {
      EXPECT_NE(result, 0);
    }
    // Without a render manager the worker refuses before the demuxer is asked.
    if (!c.withManager) {
      EXPECT_EQ(track.state(), RkSubtitleThreadAPI::kPreparing);
    }
    track.stop();
    ++id;
  }
}

TEST_F(RkSubtitleThreadAPITest, CallsInTheWrongStateAreLoggedAndIgnored) {
  RkCoreLogCapture log(RK_LOG_LEVEL_WARNING);
  RkSubtitleThreadAPI track(0, 1, external(dir_->file("a.srt")), params(&manager_));
  track.pause();
  EXPECT_TRUE(log.contains("pause, api state unmatched:Idle"));
  track.loadAsync();
  ASSERT_EQ(player_.waitLoadResult(1), 0);
  track.loadAsync();
  EXPECT_TRUE(log.contains("loadAsync, api state unmatched:Prepared"));
  EXPECT_EQ(track.getTrackInfoList().size(), 1u);
  EXPECT_EQ(track.getSubtitleTrackTextFromUser(1500), "");
  track.stop();
  EXPECT_EQ(track.state(), RkSubtitleThreadAPI::kStopped);
  EXPECT_TRUE(track.getTrackInfoList().empty());
  track.stop();
  EXPECT_TRUE(log.contains("stop, api state unmatched:Stopped"));
}

}  // namespace
