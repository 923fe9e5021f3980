// The pipe client's thread at the program's end: a detach that does not end
// in time lets the end go on instead of holding it.
#include "apps/docviewer/office_view/startup/ClientThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "support/testing/AsyncCall.h"
#include "support/testing/ManualClock.h"

namespace client_thread_test {
namespace {

TEST(ClientThread, RunsTasksInOrderAndBoundsTheWaitForAStuckOne) {
  vantel::testing::ManualClock clock;
  std::vector<int> order;
  {
    docviewer::ClientThread thread;
    EXPECT_TRUE(thread.Post([&] { order.push_back(1); }));
    EXPECT_TRUE(thread.RunAndWait([&] { order.push_back(2); }, std::chrono::hours(1), clock));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // A task that waits on a peer that never answers: the wait gives up at
    // its limit, and not before.
    std::promise<void> peer;
    std::shared_future<void> answer = peer.get_future().share();
    EXPECT_TRUE(thread.Post([answer] { answer.wait(); }));
    const int sleepsBefore = clock.sleeps();
    std::future<bool> waited = vantel::testing::asyncCall(
        [&] { return thread.RunAndWait([&] { order.push_back(3); }, std::chrono::seconds(5), clock); });
    clock.waitForSleeps(sleepsBefore + 1);
    clock.advance(4'999'999);
    // Short of the limit the waiter goes back to sleep.
    clock.waitForSleeps(sleepsBefore + 2);
    EXPECT_EQ(waited.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    clock.advance(1);
    EXPECT_FALSE(waited.get());
    // Once the peer answers, the late task runs in its turn.
    peer.set_value();
    EXPECT_TRUE(thread.RunAndWait([] {}, std::chrono::hours(1), clock));
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace client_thread_test
