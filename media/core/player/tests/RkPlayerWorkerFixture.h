// The worker driven directly on recording stages, the test thread standing in
// for the player thread: a client and a state callback that record what the
// worker reports, and the messages a host's calls become.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/IRkPlayerStateCallback.h"
#include "media/core/player/RkPlayerEventAdaptors.h"
#include "media/core/player/RkPlayerInfoObjects.h"
#include "media/core/player/RkPlayerInitConfigKeys.h"
#include "media/core/player/RkPlayerMessageParams.h"
#include "media/core/player/RkPlayerMessages.h"
#include "media/core/player/RkPlayerResultTables.h"
#include "media/core/player/RkPlayerRuntimeParams.h"
#include "media/core/player/RkPlayerThreadWorker.h"
#include "media/core/player/RkPlayerWorkerState.h"
#include "media/core/renderer/video/IRkVideoFrameCallback.h"
#include "media/core/utils/RkEventCenter.h"
#include "media/core/utils/RkFlowRecorders.h"
#include "media/core/utils/RkPlayerTimerThread.h"
#include "media/core/testing/RkRecordingStageFactory.h"
#include "support/testing/ManualClock.h"

namespace rkplayer_worker_testing {

using Block = RkMessageQueue::MessageBlock;

// Turns each report the worker makes to its host into one line of text, in order of arrival, so a
// test can compare a whole run with a list of strings. onASyncCallResult(1, 0, 1000, 0) becomes
// "async 1 0 1000 0". Detail info leaves no line.
class PrepareClient final : public IRkPlayerMessageCallback {
 public:
  void onASyncCallResult(int32_t callType, int64_t opaque, int32_t errorType, int32_t errorCode) override {
    reports.push_back("async " + std::to_string(callType) + " " + std::to_string(opaque) + " " +
                      std::to_string(errorType) + " " + std::to_string(errorCode));
  }
  void onInfoLong(int32_t infoType, int64_t p1, int64_t p2) override {
    reports.push_back("info " + std::to_string(infoType) + " " + std::to_string(p1) + " " + std::to_string(p2));
  }
  void onInfoObject(int32_t infoType, void* object) override {
    std::string line = "object " + std::to_string(infoType);
    // The object arrives as an untyped pointer, so infoType decides how it is read. A crop is six
    // consecutive int32 values, giving lines such as "object 500 320 240 0 0 0 0".
    if (infoType == INFO_OBJECT_VIDEO_CROP) {
      for (int i = 0; i < 6; ++i) line += " " + std::to_string(static_cast<const int32_t*>(object)[i]);
    } else if (infoType == INFO_OBJECT_MEDIA_CODEC_INFO) {
      const auto* info = static_cast<const RkPlayerMediaCodecInfo*>(object);
      line += " " + std::to_string(info->mediaType) + " " + std::to_string(info->kind) + " " + info->text;
    } else if (infoType == INFO_OBJECT_MEDIA_DRM_INFO) {
      const auto* info = static_cast<const RkPlayerMediaDrmInfo*>(object);
      line += " " + std::to_string(info->flag1) + " " + std::to_string(info->flag2) + " " + info->text + " " +
              std::to_string(info->value);
    }
    // An object of any other type still leaves a line with its number, so an unexpected report
    // breaks a test's comparison instead of passing unnoticed.
    reports.push_back(line);
  }
  void onError(int32_t errorType, int32_t errorCode) override {
    reports.push_back("error " + std::to_string(errorType) + " " + std::to_string(errorCode));
  }
  void onDetailInfo(RkPlayerDetailInfo*) override {}
  // Grows until a test or startPlaying clears it; makeWorker leaves it alone.
  std::vector<std::string> reports;
};

// Keeps the results of prepares only. No fixture helper clears them, so they add up over several
// workers in one test.
class PrepareStateRecorder final : public IRkPlayerStateCallback {
 public:
  void onPrepareResult(int32_t result) override { results.push_back(result); }
  void onStopped(int32_t) override {}
  void onCompleted(int32_t) override {}
  std::vector<int32_t> results;
};

class NullVideoFrames final : public IRkVideoFrameCallback {
 public:
  void onRkFrame(RkFrame*, int32_t, int32_t) override {}
};

// The body goes in unescaped, so it must be well-formed XML already, usually one or more
// sourceTracks results joined together.
inline std::string sourceAssets(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assets>" + body + "</assets>";
}
// `count` tracks of one kind, each of one clip.
inline std::string sourceTracks(const char* kind, const std::string& extra = "", int count = 1) {
  std::string tracks;
  for (int i = 0; i < count; ++i) {
    // `extra` lands inside every track, ahead of its clip, so it must be XML that is valid there.
    tracks += std::string("<") + kind + "_track>" + extra +
              "<track_clip><clip_path>/media/x.mp4</clip_path><clip_playTimeMs>1000</clip_playTimeMs></track_clip></" +
              kind + "_track>";
  }
  // sourceTracks("audio") gives one audio_track inside audio_tracks; a count of 0 leaves the outer
  // element empty.
  return std::string("<") + kind + "_tracks>" + tracks + "</" + kind + "_tracks>";
}

// Posts each expiry to the player queue's callback list, as the player's
// timer adaptor does, and tells the test.
class TimerPoster final : public IRkPlayerTimerThreadCallback {
 public:
  // Holds the queue by reference, so the queue must outlive the poster.
  explicit TimerPoster(RkMessageQueue& queue) : m_queue(queue) {}
  int32_t onTimeout(RkPlayerTimerThread* timerThread, int32_t timerId) override {
    Block block;
    block.msgType = RK_PLAYER_MSG_CB_PLAYER_TIMER_THREAD_TIMEOUT;
    block.pParam = timerThread;
    block.nParam2 = timerId;
    // The message is queued before the count goes up. The other way round, waitForPosts could
    // return while the queue is still empty, and drainQueue, which does not wait, would miss the
    // expiry.
    m_queue.postMessage(block, RkMessageQueue::kCallbackList, RkMessageQueue::kAppend);
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_posted;
    m_cond.notify_all();
    return 0;
  }
  // `count` is the total since the poster was made, not since the last wait: a test that has seen
  // one expiry waits for 2 to see the next. The limit is 60 seconds of real time, whatever the
  // manual clock says; running out returns false.
  bool waitForPosts(int count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::seconds(60), [&] { return m_posted >= count; });
  }

 private:
  RkMessageQueue& m_queue;
  std::mutex m_mutex;
  std::condition_variable m_cond;
  int m_posted = 0;
};

// Records the events of a center.
class EventRecorder final : public rk_event_center::RkFlowRecorderBase {
 public:
  void RecordEvent(const std::shared_ptr<rk_event_center::RkEvent>& event) override { events.push_back(event); }
  void reset() override {}
  void getParams(rk_event_center::RkFlowRecordHolder&) override {}
  // How many events of `eventType` arrived.
  int count(int32_t eventType) const {
    int n = 0;
    for (const auto& event : events) n += event->eventType == eventType ? 1 : 0;
    return n;
  }
  std::vector<std::shared_ptr<rk_event_center::RkEvent>> events;

 protected:
  void recordLocked(const rk_event_center::RkEvent&) override {}
};

// Set `config`, `timerCallback` and `eventCenter` first, because makeWorker reads them; then come
// prepare, demuxerPrepared for each context, and START. Handlers are called directly on the test
// thread, while timer expiries wait in the queue until drainQueue.
class RkPlayerWorkerFixture : public ::testing::Test {
 protected:
  RkPlayerWorkerFixture() : queue("test", &getRkPlayerMessageName, nullptr), adaptors(nullptr), runtime(7) {
    // Buffering is off by default, so a prepare need not wait for a first buffering; the buffering
    // tests set -1 before makeWorker.
    config.setInt(rk_init_config::bufferStrategy, 0);
  }

  // A fresh worker with `config`, the host's callbacks and `source` set.
  void makeWorker(const std::string& source) {
    // Destroying the old worker first keeps two from sharing the queue and stages, as plain
    // assignment would build the new one before dropping the old. The clear that follows also
    // removes lines recorded during teardown.
    worker.reset();
    stages.clear();
    worker = std::make_unique<RkPlayerThreadWorker>(rk_utils::RkCoreContext(7, eventCenter), &queue,
                                                    RkPlayerThreadWorker::Options{&clock, &stages});
    RkPlayerStageCallbacks callbacks = adaptors.callbacks();
    callbacks.playerState = &stateRecorder;
    callbacks.runtimeParams = &runtime;
    // Only a worker made after the pointer is set gets the replacement.
    if (timerCallback) callbacks.timerThread = timerCallback;
    if (subtitleEventCallback) callbacks.subtitleEvent = subtitleEventCallback;
    worker->setStageCallbacks(callbacks);
    Block message;
    message.msgType = RK_PLAYER_MSG_API_SET_MESSAGE_CALLBACK;
    message.pParam = &client;
    worker->handleOthersMessage(message);
    Block frames;
    frames.msgType = RK_PLAYER_MSG_API_SET_VIDEO_FRAME_CALLBACK;
    frames.pParam = &videoFrames;
    worker->handleOthersMessage(frames);
    Block init;
    init.msgType = RK_PLAYER_MSG_API_SET_INIT_CONFIG;
    auto* params = new RkPlayerMessageParamsInitConfig;
    params->initConfig = config;
    init.pParamsObject = params;
    worker->handleStateMessage(init);
    Block data;
    data.msgType = RK_PLAYER_MSG_API_SET_DATA_SOURCE;
    auto* dataParams = new RkPlayerMessageParamsDataSource;
    dataParams->url = source;
    data.pParamsObject = dataParams;
    // On failure ASSERT_EQ leaves only makeWorker; the calling test carries on to its own checks.
    ASSERT_EQ(worker->handleStateMessage(data), 0);
    // Drops what the setup recorded, so the stage lines of a test begin with its prepare.
    stages.clear();
  }
  // Returns the handler's own result. The outcome of an asynchronous prepare comes later, through
  // the client's reports.
  int32_t prepare(bool synchronous) {
    Block block;
    block.msgType = RK_PLAYER_MSG_API_PREPARE;
    block.bSync = synchronous;
    return worker->handleStateMessage(block);
  }
  int32_t state(int32_t type) {
    Block block;
    block.msgType = type;
    return worker->handleStateMessage(block);
  }
  void demuxerPrepared(int32_t index, int32_t result) {
    Block block;
    block.msgType = RK_PLAYER_MSG_CB_DEMUXER_PREPARE_COMPLETE;
    block.nParam2 = index;
    block.nParam1 = result;
    worker->handleDemuxerMessage(block);
  }

  // Hands a stage event to the worker's handler of its group, as the player
  // thread does.
  void deliver(Block& block) {
    // The handlers' results are dropped here; use state() or prepare() when a test needs one.
    switch (rkPlayerMessageGroupOf(block.msgType)) {
      case RkPlayerMessageGroup::kState: worker->handleStateMessage(block); return;
      case RkPlayerMessageGroup::kOthers: worker->handleOthersMessage(block); return;
      case RkPlayerMessageGroup::kDemuxer: worker->handleDemuxerMessage(block); return;
      case RkPlayerMessageGroup::kDecoder: worker->handleDecoderMessage(block); return;
      case RkPlayerMessageGroup::kRender: worker->handleRenderMessage(block); return;
      case RkPlayerMessageGroup::kMisc: worker->handleMiscMessage(block); return;
    }
  }  // Hands every queued message to the worker, as the player thread does.
  void drainQueue() {
    Block block;
    // Takes messages without waiting until none is left, including those posted by handlers during
    // the loop: a preload expiry posts the first-buffering report, and one call handles both.
    while (queue.getMessage(block, RkMessageQueue::kTakeAny, false) == 0) {
      deliver(block);
      // A fresh block keeps one message's fields and params object from carrying over into the
      // next.
      block = Block();
    }
  }

  // A prepared and started worker on `source` (each context prepared).
  void startPlaying(const std::string& source) {
    makeWorker(source);
    ASSERT_EQ(prepare(false), 0);
    // The source decides the count: a plain media path has one context, a video track plus an
    // audio track two.
    for (size_t i = 0; i < worker->trackContextCount(); ++i) demuxerPrepared(static_cast<int32_t>(i), 0);
    ASSERT_EQ(state(RK_PLAYER_MSG_API_START), 0);
    // Only the client's reports are cleared; the stage lines of the prepare and start remain.
    client.reports.clear();
  }

  // Where the worker's timers report (null: the player's adaptor, which has
  // no player here and posts nothing).
  IRkPlayerTimerThreadCallback* timerCallback = nullptr;
  // Where the subtitle threads report (null: the player's adaptor, which
  // posts nothing here).
  IRkSubtitleParserCallback* subtitleEventCallback = nullptr;
  // The player's event center (null: none), for the events a case records.
  std::shared_ptr<rk_event_center::RkEventCenter> eventCenter;
  // Time moves only through advance(), in microseconds: 499999 and then 1 more reach the 500 ms
  // preload limit.
  vantel::testing::ManualClock clock;
  rkcore::testing::RkRecordingStageFactory stages;
  RkMessageQueue queue;
  RkPlayerEventAdaptors adaptors;
  RkPlayerRuntimeParams runtime;
  PrepareClient client;
  PrepareStateRecorder stateRecorder;
  NullVideoFrames videoFrames;
  RkPlayerInitConfig config;
  // Declared last so that it is destroyed first, while the clock, stages, queue and callbacks it
  // points to still exist. Members of a derived class go earlier still, so a fixture that lends
  // the worker its own callback must reset the worker in its destructor.
  std::unique_ptr<RkPlayerThreadWorker> worker;
};

}  // namespace rkplayer_worker_testing
