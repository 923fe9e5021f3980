#include "platform/threadmsg/ThreadMessageQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace platform::threadmsg;

TEST(ThreadMessageQueue, MessagesArriveInOrderFromAnotherThreadAndQuitEndsTheLoop) {
  const uint32_t id = allocateThreadId();
  ASSERT_NE(id, 0u);
  // Posted before the receiving thread runs: kept.
  ASSERT_TRUE(postThreadMessage(id, WM_USER + 1, 7, -3));
  std::vector<Message> got;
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
  std::thread waiter([&] { result = getMessage(id, &m); });
  releaseThreadId(id);
  waiter.join();
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(postThreadMessage(id, WM_USER, 0, 0));
  EXPECT_NE(allocateThreadId(), id);
}
