#include "base/thread/Condition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

using halden::comm::Condition;

TEST(BaseThreadConditionTest, TimedWaitEndsWithTimeoutWhenNobodyNotifies) {
  Condition cond;
  EXPECT_EQ(cond.timedWait(10), Condition::kTimedOut);
  EXPECT_EQ(cond.timedWait(0), Condition::kTimedOut);
}

TEST(BaseThreadConditionTest, NotifyAnywayMakesTheNextWaitReturnAtOnceAndIsThenCleared) {
  Condition cond;
  cond.notifyAll(true);  // nobody waits yet
  EXPECT_EQ(cond.timedWait(60000), 0);
  EXPECT_EQ(cond.timedWait(5), Condition::kTimedOut);
}

TEST(BaseThreadConditionTest, PlainNotifyWithoutWaiterIsNotKept) {
  Condition cond;
  cond.notifyAll();
  EXPECT_EQ(cond.timedWait(5), Condition::kTimedOut);
}

TEST(BaseThreadConditionTest, NotifyWakesAWaiter) {
  Condition cond;
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = cond.timedWait(60000); });
  // A plain notification is lost when it comes before the wait, so keep
  // notifying until the waiter is back.
  while (result.load() == -1) {
    cond.notifyAll();
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_EQ(result.load(), 0);
}

TEST(BaseThreadConditionTest, AWaitTooLongForTheClockStillWaitsForItsNotification) {
  Condition cond;
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = cond.timedWait(INT64_MAX); });
  while (result.load() == -1) {
    cond.notifyAll();
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_EQ(result.load(), 0);  // woken, not timed out at once
}
