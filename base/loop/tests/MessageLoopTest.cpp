#include "base/loop/MessageLoop.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::MessageLoop;
using base::TaskRunner;

// Four posting threads, 200 tasks each: every task runs on the loop's thread,
// each poster's tasks in its own order, and a task posted after another one
// by the same poster never runs first.
TEST(MessageLoop, TasksRunOnTheLoopThreadInPostOrder) {
  MessageLoop loop;
  std::vector<std::pair<int, int>> ran;  // (poster, index), touched only on the loop thread
  std::thread::id loopThread;
  std::thread::id ranOn;
  bool otherThread = false;

  std::thread runner([&] {
    loopThread = std::this_thread::get_id();
    loop.Run();
  });
  std::vector<std::thread> posters;
  for (int p = 0; p < 4; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(loop.taskRunner()->PostTask([&, p, i] {
          if (std::this_thread::get_id() != loopThread) otherThread = true;
          ranOn = std::this_thread::get_id();
          ran.emplace_back(p, i);
        }));
    });
  }
  for (auto& t : posters) t.join();
  loop.taskRunner()->PostTask([&] { loop.Quit(); });
  runner.join();

  EXPECT_FALSE(otherThread);
  ASSERT_EQ(ran.size(), 800u);
  std::vector<int> next(4, 0);
  for (auto [p, i] : ran) EXPECT_EQ(i, next[p]++) << "poster " << p;
}

// Before Run, tasks wait in the queue; Quit ends the loop after the task in
// progress, and from then on the runner refuses tasks, also one kept by a
// poster after the loop is gone. What was still queued never runs.
TEST(MessageLoop, QuitEndsTheLoopAndTheRunnerThenRefuses) {
  std::shared_ptr<TaskRunner> kept;
  std::vector<std::string> ran;
  {
    MessageLoop loop;
    kept = loop.taskRunner();
    EXPECT_TRUE(kept->PostTask([&] { ran.push_back("first"); }));
    EXPECT_TRUE(kept->PostTask([&] {
      ran.push_back("quits");
      loop.Quit();
    }));
    EXPECT_TRUE(kept->PostTask([&] { ran.push_back("after quit"); }));
    loop.Run();
    EXPECT_FALSE(kept->PostTask([&] { ran.push_back("after the end"); }));
  }
  EXPECT_FALSE(kept->PostTask([&] { ran.push_back("loop destroyed"); }));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "quits"}));
  EXPECT_FALSE(kept->PostTask({}));
}

// A loop that never ran refuses tasks once destroyed, and destroys the
// queued ones without running them.
TEST(MessageLoop, ALoopThatNeverRanDropsItsTasks) {
  auto flag = std::make_shared<int>(0);
  std::weak_ptr<int> watch = flag;
  std::shared_ptr<TaskRunner> kept;
  {
    MessageLoop loop;
    kept = loop.taskRunner();
    EXPECT_TRUE(kept->PostTask([flag] { ++*flag; }));
    flag.reset();
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(kept->PostTask([] {}));
}

// A throwing task is caught and reported; the tasks behind it still run.
TEST(MessageLoop, AThrowingTaskIsReportedAndTheLoopGoesOn) {
  std::vector<std::string> reported;
  MessageLoop loop([&](const std::string& what) { reported.push_back(what); });
  int after = 0;
  loop.taskRunner()->PostTask([] { throw std::runtime_error("sdk failed"); });
  loop.taskRunner()->PostTask([] { throw 42; });
  loop.taskRunner()->PostTask([&] { ++after; });
  loop.taskRunner()->PostTask([&] { loop.Quit(); });
  loop.Run();
  EXPECT_EQ(reported, (std::vector<std::string>{"sdk failed", "unknown exception"}));
  EXPECT_EQ(after, 1);
}

// Quit from another thread wakes a loop that waits for work.
TEST(MessageLoop, QuitFromAnotherThreadWakesAnIdleLoop) {
  MessageLoop loop;
  std::promise<void> running;
  loop.taskRunner()->PostTask([&] { running.set_value(); });
  std::thread runner([&] { loop.Run(); });
  running.get_future().wait();
  loop.Quit();
  runner.join();
  EXPECT_FALSE(loop.taskRunner()->PostTask([] {}));
}

// A loop that waits elsewhere (a window pump) hears each post and the quit
// through the wake hook and runs what is queued without blocking; after the
// quit it has ended as Run() ends: the rest is dropped and the runner refuses.
TEST(MessageLoop, PendingTasksRunOnWakeUntilQuit) {
  MessageLoop loop;
  int wakes = 0;
  loop.taskRunner()->SetWakeHook([&] { ++wakes; });
  std::vector<int> ran;
  EXPECT_TRUE(loop.RunPendingTasks());
  loop.taskRunner()->PostTask([&] { ran.push_back(1); });
  loop.taskRunner()->PostTask([&] {
    ran.push_back(2);
    loop.taskRunner()->PostTask([&] { ran.push_back(3); });
  });
  EXPECT_EQ(wakes, 2);
  EXPECT_TRUE(loop.RunPendingTasks());
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(wakes, 3);

  loop.taskRunner()->PostTask([&] { ran.push_back(4); });
  loop.Quit();
  EXPECT_EQ(wakes, 5);
  EXPECT_FALSE(loop.RunPendingTasks());
  EXPECT_EQ(ran.size(), 3u);
  EXPECT_FALSE(loop.taskRunner()->PostTask([] {}));
}

}  // namespace
