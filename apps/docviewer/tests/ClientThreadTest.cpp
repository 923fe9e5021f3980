// The pipe client's thread at the program's end: a detach that does not end
// in time lets the end go on instead of holding it.
#include "apps/docviewer/office_view/startup/ClientThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace client_thread_test {
namespace {

TEST(ClientThread, RunsTasksInOrderAndBoundsTheWaitForAStuckOne) {
  std::vector<int> order;
  {
    docviewer::ClientThread thread;
    EXPECT_TRUE(thread.Post([&] { order.push_back(1); }));
    EXPECT_TRUE(thread.RunAndWait([&] { order.push_back(2); }, std::chrono::hours(1)));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // A task that waits on a peer that never answers: the wait gives up.
    std::promise<void> peer;
    std::shared_future<void> answer = peer.get_future().share();
    EXPECT_TRUE(thread.Post([answer] { answer.wait(); }));
    EXPECT_FALSE(thread.RunAndWait([&] { order.push_back(3); }, std::chrono::milliseconds(0)));
    // Once the peer answers, the late task runs in its turn.
    peer.set_value();
    EXPECT_TRUE(thread.RunAndWait([] {}, std::chrono::hours(1)));
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace client_thread_test
