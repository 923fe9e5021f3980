#include "media/core/utils/RkMessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "media/core/utils/RkErrorCode.h"
#include "support/testing/AsyncCall.h"

namespace {

using Block = RkMessageQueue::MessageBlock;

std::atomic<int> g_liveParams{0};

struct CountedParams : IRkMessageParamsObject {
  explicit CountedParams(int v) : value(v) { ++g_liveParams; }
  ~CountedParams() override { --g_liveParams; }
  int value;
};

// Lets a test wait until a given number of posts reached the queue.
class PostCounter : public IRkMessageQueueCallback {
 public:
  void onMessagePosted() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++posts_;
    cond_.notify_all();
  }
  void waitFor(int posts) {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [&] { return posts_ >= posts; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  int posts_ = 0;
};

int32_t post(RkMessageQueue& queue, int type, int list, int mode, bool sync = false, int param = 0) {
  Block block;
  block.msgType = type;
  block.bSync = sync;
  block.nParam1 = param;
  return queue.postMessage(block, list, mode);
}

// Drains one list without waiting, in order.
std::vector<int> drain(RkMessageQueue& queue, int which) {
  std::vector<int> types;
  Block block;
  while (queue.getMessage(block, which, false) == 0) types.push_back(block.msgType);
  return types;
}

// A consumer thread that answers every synchronous block with nParam1 + 1000.
class Consumer {
 public:
  explicit Consumer(RkMessageQueue& queue) : queue_(queue), thread_([this] { loop(); }) {}
  ~Consumer() {
    Block stop;
    stop.msgType = -2;
    queue_.postMessage(stop, RkMessageQueue::kNormalList, RkMessageQueue::kAppend);
    thread_.join();
  }
  int maxSyncQueued() const { return maxSyncQueued_.load(); }

 private:
  void loop() {
    for (;;) {
      Block block;
      queue_.getMessage(block, RkMessageQueue::kTakeAny, true);
      if (block.msgType == -2) return;
      if (!block.bSync) continue;
      // While this synchronous block is in flight no other may be queued.
      Block other;
      int queuedSync = 1;
      while (queue_.getMessage(other, RkMessageQueue::kTakeAny, false) == 0) {
        if (other.bSync) ++queuedSync;
        if (other.msgType == -2) {
          queue_.replyMessage(block.nParam1 + 1000);
          return;
        }
      }
      if (queuedSync > maxSyncQueued_.load()) maxSyncQueued_.store(queuedSync);
      queue_.replyMessage(block.nParam1 + 1000);
    }
  }
  RkMessageQueue& queue_;
  std::atomic<int> maxSyncQueued_{0};
  std::thread thread_;
};

}  // namespace

// Each case starts from normal list {1, 2, 1} and callback list {10, 11},
// makes one post and checks both lists afterwards.
TEST(RkMessageQueue, PostModes) {
  struct Case {
    const char* name;
    int type;
    int list;
    int mode;
    int32_t result;
    std::vector<int> normal;
    std::vector<int> callback;
  };
  const Case cases[] = {
      {"append normal", 5, 0, 0, 0, {1, 2, 1, 5}, {10, 11}},
      {"append callback", 5, 1, 0, 0, {1, 2, 1}, {10, 11, 5}},
      {"replace type, normal", 1, 0, 1, 0, {2, 1}, {10, 11}},
      // Mode 1 cleans the normal list whatever list is chosen.
      {"replace type, callback", 1, 1, 1, 0, {2}, {10, 11, 1}},
      {"clear all", 7, 1, 2, 0, {}, {7}},
      {"front normal", 7, 0, 3, 0, {7, 1, 2, 1}, {10, 11}},
      {"front callback", 7, 1, 3, 0, {1, 2, 1}, {7, 10, 11}},
      {"unknown list", 7, 2, 0, RK_ERROR_GENERAL_FAILED, {1, 2, 1}, {10, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RkMessageQueue queue("TestMsgQ", nullptr, nullptr);
    for (int t : {1, 2, 1}) ASSERT_EQ(post(queue, t, 0, 0), 0);
    for (int t : {10, 11}) ASSERT_EQ(post(queue, t, 1, 0), 0);
    EXPECT_EQ(post(queue, c.type, c.list, c.mode), c.result);
    EXPECT_EQ(drain(queue, RkMessageQueue::kTakeNormal), c.normal);
    EXPECT_EQ(drain(queue, RkMessageQueue::kTakeCallback), c.callback);
  }
}

TEST(RkMessageQueue, TakesNormalBlocksBeforeCallbackBlocks) {
  RkMessageQueue queue("TestMsgQ", nullptr, nullptr);
  post(queue, 10, 1, 0);
  post(queue, 1, 0, 0);
  post(queue, 11, 1, 3);  // front of the callback list
  Block block;
  EXPECT_EQ(queue.getMessage(block, RkMessageQueue::kTakeCallback, false), 0);
  EXPECT_EQ(block.msgType, 11);  // which 1 ignores the waiting normal block
  EXPECT_EQ(drain(queue, RkMessageQueue::kTakeAny), (std::vector<int>{1, 10}));
  EXPECT_EQ(queue.getMessage(block, RkMessageQueue::kTakeAny, false), RK_ERROR_GENERAL_TRY_AGAIN);
}

TEST(RkMessageQueue, ParameterObjectMovesWithTheBlock) {
  {
    RkMessageQueue queue("TestMsgQ", nullptr, nullptr);
    Block block;
    block.msgType = 3;
    block.nParam2 = 42;
    block.pParamsObject = new CountedParams(9);
    ASSERT_EQ(queue.postMessage(block, 0, 0), 0);
    EXPECT_EQ(block.pParamsObject, nullptr);
    EXPECT_EQ(block.nParam2, 42);  // plain fields stay with the poster

    Block refused;
    refused.pParamsObject = new CountedParams(1);
    EXPECT_EQ(queue.postMessage(refused, 5, 0), RK_ERROR_GENERAL_FAILED);
    EXPECT_NE(refused.pParamsObject, nullptr);  // still the poster's

    Block out;
    out.pParamsObject = new CountedParams(2);  // replaced (deleted) by the take
    ASSERT_EQ(queue.getMessage(out, 2, false), 0);
    ASSERT_NE(out.pParamsObject, nullptr);
    EXPECT_EQ(static_cast<CountedParams*>(out.pParamsObject)->value, 9);
    EXPECT_EQ(out.nParam2, 42);
    EXPECT_EQ(g_liveParams.load(), 2);

    Block dropped;
    dropped.pParamsObject = new CountedParams(3);
    queue.postMessage(dropped, 1, 0);  // deleted by the destructor's clear
  }
  EXPECT_EQ(g_liveParams.load(), 0);
}

TEST(RkMessageQueue, SynchronousPostReturnsTheConsumersReply) {
  RkMessageQueue queue("TestMsgQ", nullptr, nullptr);
  Consumer consumer(queue);
  EXPECT_EQ(post(queue, 1, 0, 0, true, 7), 1007);
  EXPECT_EQ(post(queue, 1, 1, 3, true, 8), 1008);
}

// Several threads post synchronously at once: each gets its own reply and
// there is never more than one synchronous block in the queue.
TEST(RkMessageQueue, OneSynchronousPostInFlight) {
  RkMessageQueue queue("TestMsgQ", nullptr, nullptr);
  Consumer consumer(queue);
  constexpr int kThreads = 4;
  constexpr int kPosts = 200;
  std::atomic<int> wrongReplies{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        const int param = t * kPosts + i;
        if (post(queue, 1, i % 2, 0, true, param) != param + 1000) ++wrongReplies;
        post(queue, 2, 0, 0);  // asynchronous traffic in between
      }
    });
  }
  for (auto& p : posters) p.join();
  EXPECT_EQ(wrongReplies.load(), 0);
  EXPECT_EQ(consumer.maxSyncQueued(), 1);
}

// A synchronous block removed before any consumer took it answers its poster
// with RK_ERROR_GENERAL_FAILED.
TEST(RkMessageQueue, ClearsAnswerWaitingSynchronousPosters) {
  struct Case {
    const char* name;
    int syncType;
    int syncList;
    std::function<void(RkMessageQueue&)> clear;
    std::vector<int> normalLeft;
    std::vector<int> callbackLeft;
  };
  const Case cases[] = {
      {"mode 2 post", 47, 0, [](RkMessageQueue& q) { post(q, 9, 0, 2); }, {9}, {}},
      {"mode 1 post of the same type", 47, 0, [](RkMessageQueue& q) { post(q, 47, 1, 1); }, {}, {45, 50, 68, 69, 47}},
      {"range clear", 47, 1,
       [](RkMessageQueue& q) { q.clearCallbackMsgsRange(46, 68, {50}); }, {}, {45, 50, 69}},
      {"clear except range", 30, 1,
       [](RkMessageQueue& q) { q.clearCallbackMsgsExceptRange(46, 68, {69}); }, {}, {50, 68, 69}},
      {"clear all callbacks", 47, 1, [](RkMessageQueue& q) { q.clearAllCBMsgs(); }, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostCounter counter;
    RkMessageQueue queue("TestMsgQ", nullptr, &counter);
    for (int t : {45, 50, 68, 69}) post(queue, t, 1, 0);
    auto poster = vantel::testing::asyncCall([&] { return post(queue, c.syncType, c.syncList, 0, true); });
    counter.waitFor(5);  // the synchronous block is queued
    c.clear(queue);
    EXPECT_EQ(poster.get(), RK_ERROR_GENERAL_FAILED);
    EXPECT_EQ(drain(queue, RkMessageQueue::kTakeNormal), c.normalLeft);
    EXPECT_EQ(drain(queue, RkMessageQueue::kTakeCallback), c.callbackLeft);
  }
}

TEST(RkMessageQueue, RangeClearKeepsBoundsExceptionsAndOutsiders) {
  RkMessageQueue queue("TestMsgQ", nullptr, nullptr);
  for (int t : {45, 46, 50, 68, 69}) post(queue, t, 1, 0);
  post(queue, 47, 0, 0);  // the normal list is left alone
  queue.clearCallbackMsgsRange(46, 68, {50});
  EXPECT_EQ(drain(queue, RkMessageQueue::kTakeCallback), (std::vector<int>{45, 50, 69}));
  EXPECT_EQ(drain(queue, RkMessageQueue::kTakeNormal), (std::vector<int>{47}));
}

// Without a consumer nobody would ever reply: synchronous posts fail at once.
TEST(RkMessageQueue, SynchronousPostWithoutConsumerFailsAtOnce) {
  PostCounter counter;
  RkMessageQueue queue("TestMsgQ", nullptr, &counter);
  auto waiting = vantel::testing::asyncCall([&] { return post(queue, 1, 0, 0, true); });
  counter.waitFor(1);
  queue.setConsumerActive(false);  // the consumer leaves while the block waits
  EXPECT_EQ(waiting.get(), RK_ERROR_GENERAL_FAILED);

  Block block;
  block.bSync = true;
  block.pParamsObject = new CountedParams(4);
  EXPECT_EQ(queue.postMessage(block, 0, 0), RK_ERROR_GENERAL_FAILED);
  EXPECT_NE(block.pParamsObject, nullptr);  // refused: still the poster's
  EXPECT_EQ(post(queue, 2, 0, 0), 0);        // asynchronous posts are kept for a later consumer
  queue.setConsumerActive(true);
  EXPECT_EQ(drain(queue, RkMessageQueue::kTakeAny), (std::vector<int>{2}));
}

TEST(RkMessageQueue, MessageNamesComeFromTheConsumersTable) {
  RkMessageQueue plain("TestMsgQ", nullptr, nullptr);
  EXPECT_EQ(plain.getMessageName(47), "47");
  RkMessageQueue named("TestMsgQ", [](int32_t t) -> const char* { return t == 5 ? "MSG_STOP" : nullptr; }, nullptr);
  EXPECT_EQ(named.getMessageName(5), "MSG_STOP");
  EXPECT_EQ(named.getMessageName(6), "6");
}
