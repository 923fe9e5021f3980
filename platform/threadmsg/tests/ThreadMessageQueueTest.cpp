/*
 * Exercises the queues with real threads: order of delivery, refusal of dead ids, filtered peeks,
 * the three ways a wait can end, and the end of a thread's own queue. Most waits run on the steady
 * clock and end by a post or a release. The deadline case installs a manual clock, which has to be
 * taken out again before the local object dies.
 */
#include "platform/threadmsg/ThreadMessageQueue.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "support/testing/ManualClock.h"

using namespace platform::threadmsg;

TEST(ThreadMessageQueue, MessagesArriveInOrderFromAnotherThreadAndQuitEndsTheLoop) {
  const uint32_t id = allocateThreadId();
  ASSERT_NE(id, 0u);
  // Posted before the receiving thread runs: kept.
  ASSERT_TRUE(postThreadMessage(id, WM_USER + 1, 7, -3));
  std::vector<Message> got;
  // The loop stops when getMessage returns 0 for WM_QUIT, so the quit record itself is not stored:
  // 1 early message plus 100 from the sender gives 101.
  std::thread receiver([&] {
    Message m;
    while (getMessage(id, &m) == 1) got.push_back(m);
  });
  std::thread sender([&] {
    for (int i = 0; i < 100; ++i) postThreadMessage(id, WM_USER + 2, static_cast<uintptr_t>(i), i);
    postThreadMessage(id, WM_QUIT, 0, 0);
  });
  sender.join();
  receiver.join();
  ASSERT_EQ(got.size(), 101u);
  EXPECT_EQ(got[0].message, WM_USER + 1);
  EXPECT_EQ(got[0].wParam, 7u);
  EXPECT_EQ(got[0].lParam, -3);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[static_cast<size_t>(i) + 1].lParam, i);
  releaseThreadId(id);
}

TEST(ThreadMessageQueue, UnknownOrReleasedThreadsRefusePostsAndReleaseWakesTheWaiter) {
  EXPECT_FALSE(postThreadMessage(0, WM_USER, 0, 0));
  Message m;
  EXPECT_EQ(getMessage(0, &m), -1);
  const uint32_t id = allocateThreadId();
  int result = 1;
  // The release may come before or after this thread starts to wait. Either way the answer is -1:
  // the id is unknown, or the wait sees the released flag.
  std::thread waiter([&] { result = getMessage(id, &m); });
  releaseThreadId(id);
  waiter.join();
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(postThreadMessage(id, WM_USER, 0, 0));
  EXPECT_NE(allocateThreadId(), id);
}

TEST(ThreadMessageQueue, PeekTakesTheOldestAcceptedRecordAndKeepsTheRest) {
  const uint32_t id = allocateThreadId();
  for (uint32_t window : {7u, 8u, 7u}) {
    Message m;
    m.message = WM_USER + window;
    m.window = window;
    m.time = 100 + window;
    m.x = -1;
    ASSERT_TRUE(postMessageRecord(id, m));
  }
  Message got;
  auto ofWindow8 = [](const Message& m) { return m.window == 8; };
  // With `remove` false the record is only copied, so all three stay queued; the next call takes
  // the same one, whose time is 100 + 8 = 108.
  ASSERT_TRUE(peekMessage(id, &got, ofWindow8, false));
  EXPECT_EQ(pendingMessages(id), 3);
  ASSERT_TRUE(peekMessage(id, &got, ofWindow8, true));
  EXPECT_EQ(got.time, 108u);
  EXPECT_EQ(got.x, -1);
  EXPECT_FALSE(peekMessage(id, &got, ofWindow8, true));
  ASSERT_TRUE(peekMessage(id, &got, nullptr, true));
  EXPECT_EQ(got.window, 7u);
  EXPECT_EQ(pendingMessages(id), 1);
  EXPECT_FALSE(peekMessage(0, &got, nullptr, true));
  releaseThreadId(id);
}

TEST(ThreadMessageQueue, AWaitEndsWithAPostAWakeOrTheDeadlineOfTheManualClock) {
  vantel::testing::ManualClock clock;
  setClock(&clock);
  const uint32_t id = allocateThreadId();
  struct Case {
    const char* what;
    std::function<void()> end;
  };
  const std::vector<Case> cases = {
      {"a post", [&] { postThreadMessage(id, WM_USER, 0, 0); }},
      {"a wake", [&] { wakeThread(id); }},
      {"the deadline", [&] { clock.advance(1000); }},
  };
  for (const Case& c : cases) {
    const uint64_t seen = changeCount(id);
    std::thread waiter([&] { waitForChange(id, seen, clock.nowUs() + 1000); });
    // Waits until the thread is really asleep; otherwise the clock could advance before the thread
    // computes its deadline, which would then lie 1000 microseconds too late.
    clock.waitForSleepers(1);
    c.end();
    waiter.join();  // never returns if the wait missed its end
  }
  EXPECT_EQ(changeCount(id), 2u);  // the post and the wake
  // A passed deadline or a moved count returns at once.
  waitForChange(id, changeCount(id), clock.nowUs());
  // No deadline is given here, so only the count, 2 against the 0 passed as seen, lets this
  // return.
  waitForChange(id, 0, -1);
  releaseThreadId(id);
  setClock(nullptr);
}

TEST(ThreadMessageQueue, AThreadsOwnQueueEndsWithTheThread) {
  uint32_t id = 0;
  std::thread t([&] {
    id = currentThreadId();
    EXPECT_EQ(currentThreadId(), id);
    EXPECT_TRUE(postThreadMessage(id, WM_USER, 0, 0));
  });
  // The join also covers the thread's thread_local destructors, so its queue is gone by the next
  // post.
  t.join();
  ASSERT_NE(id, 0u);
  EXPECT_FALSE(postThreadMessage(id, WM_USER, 0, 0));
  EXPECT_NE(currentThreadId(), id);
}
