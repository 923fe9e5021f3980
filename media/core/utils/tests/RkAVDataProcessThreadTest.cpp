#include "media/core/utils/RkAVDataProcessThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "media/core/utils/RkErrorCode.h"
#include "media/core/testing/FailingThreadStart.h"
#include "support/testing/AsyncCall.h"

namespace {

enum TestMessage : int32_t {
  kStart = 1,      // running: work between messages
  kPause = 2,      // idle
  kEcho = 3,       // replies nParam1 + 1
  kSelfStop = 4,   // stops the worker from its own thread
  kBlock = 5,      // holds the worker until released
  kStop = 9,
};

// A worker whose work is counting: after `workBudget` steps it pauses
// itself, so that a running worker never spins without end.
class CountingWorker : public RkAVDataProcessThread {
 public:
  CountingWorker() : RkAVDataProcessThread("Counting", 7, 0, 1, -1) {}
  ~CountingWorker() override { stopThread(); }

  void onMessagePosted() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++posts;
    cond.notify_all();
  }

  int32_t onMessage(RkMessageQueue::MessageBlock& block) override {
    std::unique_lock<std::mutex> lock(mutex);
    handled.push_back(block.msgType);
    cond.notify_all();
    switch (block.msgType) {
      case kStart:
        setThreadState(kRunning);
        return 0;
      case kPause:
        setThreadState(kIdle);
        return 0;
      case kEcho:
        return block.nParam1 + 1;
      case kSelfStop:
        lock.unlock();
        stopThread();  // queues the stop message; never joins itself
        return 0;
      case kBlock:
        blocked = true;
        cond.notify_all();
        cond.wait(lock, [this] { return !blocked; });
        return 0;
      case kStop:
        setThreadState(kExit);
        return 0;
      default:
        return -1;
    }
  }

  int32_t getStopMessageType() override { return kStop; }

  void doMyWork() override {
    std::lock_guard<std::mutex> lock(mutex);
    if (++workSteps >= workBudget) setThreadState(kIdle);
    cond.notify_all();
  }

  template <class Pred>
  void waitUntil(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait(lock, pred);
  }
  void unblock() {
    std::lock_guard<std::mutex> lock(mutex);
    blocked = false;
    cond.notify_all();
  }

  std::mutex mutex;
  std::condition_variable cond;
  std::vector<int32_t> handled;
  int posts = 0;
  int workSteps = 0;
  int workBudget = 5;
  bool blocked = false;
};

int32_t post(RkAVDataProcessThread& worker, int32_t type, bool sync, int32_t param = 0) {
  RkMessageQueue::MessageBlock block;
  block.msgType = type;
  block.bSync = sync;
  block.nParam1 = param;
  return worker.messageQueue()->postMessage(block, RkMessageQueue::kNormalList, RkMessageQueue::kAppend);
}

}  // namespace

TEST(RkAVDataProcessThread, TagsNameThePlayerTrackAndMedia) {
  struct Case {
    const char* name;
    int32_t player, trackIndex, trackType, mediaType;
    const char* suffix;
    const char* expected;
  };
  const Case cases[] = {
      {"Decoder", 0, 0, -1, -1, "Thread", "player0#DecoderThread"},
      {"Demuxer", 3, 0, 1, -1, "Thread", "player3#audioTrack0#DemuxerThread"},
      {"Demuxer", 3, 0, 1, -1, "MsgQ", "player3#audioTrack0#DemuxerMsgQ"},
      {"Subtitle", 12, 2, 4, 3, "Thread", "player12#subtitleTrack2#subtitle#SubtitleThread"},
      {"Decoder", 1, 1, 2, 0, "Thread", "player1#avTrack1#video#DecoderThread"},
      {"SubRend", 1, 0, -1, 1, "Thread", "player1#audio#SubRendThread"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RkAVDataProcessThread::buildTag(c.name, c.player, c.trackIndex, c.trackType, c.mediaType, c.suffix),
              c.expected);
  }
  CountingWorker worker;
  EXPECT_EQ(worker.tag(), "player7#audioTrack0#CountingThread");
  EXPECT_EQ(worker.messageQueue()->tag(), "player7#audioTrack0#CountingMsgQ");
}

TEST(RkAVDataProcessThread, RunsMessagesAndIdleWorkThenStopsFromAnotherThread) {
  CountingWorker worker;
  ASSERT_EQ(worker.startThread(), 0);
  EXPECT_EQ(post(worker, kEcho, true, 41), 42);

  post(worker, kStart, false);
  worker.waitUntil([&] { return worker.workSteps >= worker.workBudget; });  // worked between messages, then paused
  EXPECT_EQ(post(worker, kEcho, true, 1), 2);
  EXPECT_EQ(worker.threadState(), RkAVDataProcessThread::kIdle);

  std::thread stopper([&] { worker.stopThread(); });
  stopper.join();
  EXPECT_EQ(worker.threadState(), RkAVDataProcessThread::kExit);
  EXPECT_EQ(worker.handled.back(), kStop);
  // Nobody consumes any more: a synchronous command fails at once.
  EXPECT_EQ(post(worker, kEcho, true, 1), RK_ERROR_GENERAL_FAILED);
}

TEST(RkAVDataProcessThread, StopFromTheWorkerItselfEndsTheLoopWithoutJoiningItself) {
  CountingWorker worker;
  ASSERT_EQ(worker.startThread(), 0);
  post(worker, kSelfStop, false);
  worker.waitUntil([&] { return !worker.handled.empty() && worker.handled.back() == kStop; });
  worker.stopThread();  // the owner joins the finished thread
  EXPECT_EQ(worker.handled, (std::vector<int32_t>{kSelfStop, kStop}));
  EXPECT_EQ(worker.threadState(), RkAVDataProcessThread::kExit);
}

// A synchronous command still queued when the worker is stopped gets
// RK_ERROR_GENERAL_FAILED: the stop clears the queue before its stop message.
TEST(RkAVDataProcessThread, StopAnswersQueuedSynchronousCommands) {
  CountingWorker worker;
  ASSERT_EQ(worker.startThread(), 0);
  post(worker, kBlock, false);
  worker.waitUntil([&] { return worker.blocked; });
  auto echo = vantel::testing::asyncCall([&] { return post(worker, kEcho, true, 5); });
  worker.waitUntil([&] { return worker.posts >= 2; });  // the echo is queued
  auto stopper = vantel::testing::asyncCall([&] { worker.stopThread(); });
  worker.waitUntil([&] { return worker.posts >= 3; });  // the stop message is queued
  EXPECT_EQ(echo.get(), RK_ERROR_GENERAL_FAILED);
  worker.unblock();
  stopper.get();
  EXPECT_EQ(worker.handled, (std::vector<int32_t>{kBlock, kStop}));
}

TEST(RkAVDataProcessThread, SynchronousPostBeforeStartFailsAtOnce) {
  CountingWorker worker;
  EXPECT_EQ(post(worker, kEcho, true, 1), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(post(worker, kEcho, false, 1), 0);  // kept for the worker
  ASSERT_EQ(worker.startThread(), 0);
  worker.waitUntil([&] { return !worker.handled.empty(); });
  EXPECT_EQ(worker.handled.front(), kEcho);
}

TEST(RkAVDataProcessThread, FailedThreadStartIsReportedAndNothingWaits) {
  CountingWorker worker;
  {
    failing_thread_start::Scope failing;
    EXPECT_EQ(worker.startThread(), RK_ERROR_GENERAL_FAILED);
  }
  EXPECT_EQ(post(worker, kEcho, true, 1), RK_ERROR_GENERAL_FAILED);
  worker.stopThread();  // nothing to stop
  // A later start works.
  ASSERT_EQ(worker.startThread(), 0);
  EXPECT_EQ(post(worker, kEcho, true, 1), 2);
}

TEST(RkAVDataProcessThread, StopOfAThreadNeverStartedDoesNothing) {
  CountingWorker worker;
  worker.stopThread();
  EXPECT_TRUE(worker.handled.empty());
}

// A subclass that forgets to stop in its own destructor: the base ends the
// loop without calling into the destroyed subclass.
TEST(RkAVDataProcessThread, BaseDestructorStopsAnIdleWorkerSafely) {
  class Forgetful : public RkAVDataProcessThread {
   public:
    Forgetful() : RkAVDataProcessThread("Forgetful", 0, 0, -1, -1) {}
    void onMessagePosted() override { ++posts; }
    int32_t onMessage(RkMessageQueue::MessageBlock& block) override { return block.nParam1; }
    int32_t getStopMessageType() override { return kStop; }
    void doMyWork() override {}
    std::atomic<int> posts{0};
  };
  auto* worker = new Forgetful();
  ASSERT_EQ(worker->startThread(), 0);
  EXPECT_EQ(post(*worker, kEcho, true, 3), 3);  // the loop runs and then waits idle
  delete worker;
}
