/*
 * Checks how events and tasks posted to an event center reach observers and loops. In the fixture
 * tests, Recorder observers append their calls to one shared log, so comparing that log with a
 * literal list checks both who was called and in what order. PostEvent only queues a round;
 * nothing reaches the log until the test thread runs the loop through runPosted. Registrations,
 * removals and posts therefore come first, then runPosted, then the comparison.
 */
#include "apps/docviewer/event_center/EventServiceCenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/loop/MessageLoop.h"
#include "support/testing/ManualClock.h"

namespace {

using docviewer::EventPayload;
using docviewer::EventServiceCenter;
using docviewer::PagrinEventBaseObserver;

// Records each call as "<name>:<event>[:<answer>]".
class Recorder : public PagrinEventBaseObserver {
 public:
  Recorder(std::string name, std::vector<std::string>& log, std::function<void(int)> also = {})
      : name_(std::move(name)), log_(log), also_(std::move(also)) {}
  void OnEvent(int eventId, EventPayload* payload) override {
    // A null payload adds no second colon: PostEvent(7) logs "a:7", while a payload answering
    // "one" to event 10001 logs "a:10001:one". The entry is written before the extra action runs,
    // so a call is logged even if that action removes the observer.
    log_.push_back(name_ + ":" + std::to_string(eventId) + (payload ? ":" + payload->answer : ""));
    if (also_) also_(eventId);
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  std::function<void(int)> also_;
};

// A UI loop run on the test thread: every task posted so far runs, in order,
// then the loop ends. No sleeps, no second thread.
class EventCenterTest : public ::testing::Test {
 protected:
  EventCenterTest() { center_.SetUiRunner(loop_->taskRunner()); }
  // The quit task is queued last, behind everything the test has posted. Each call then replaces
  // the finished loop and gives the center the new runner, so a test can post and run again.
  void runPosted() {
    loop_->taskRunner()->PostTask([this] { loop_->Quit(); });
    loop_->Run();
    loop_ = std::make_unique<base::MessageLoop>();
    center_.SetUiRunner(loop_->taskRunner());
  }
  // Declared before the center, so it exists when the constructor body takes its runner and is
  // destroyed after the center.
  std::unique_ptr<base::MessageLoop> loop_ = std::make_unique<base::MessageLoop>();
  EventServiceCenter center_;
  std::vector<std::string> log_;
};

TEST_F(EventCenterTest, RegisteredTwiceIsCalledTwiceAndOneRemovalRemovesOne) {
  Recorder a("a", log_), b("b", log_);
  center_.AddObserver(&a, 7);
  center_.AddObserver(&b, 7);
  center_.AddObserver(&a, 7);
  center_.PostEvent(7);
  center_.PostEvent(8);  // nobody hears 8
  runPosted();
  EXPECT_EQ(log_, (std::vector<std::string>{"a:7", "b:7", "a:7"}));
  log_.clear();
  center_.RemoveObserver(&a, 7);
  center_.RemoveObserver(&b, 99);  // never added: nothing changes
  center_.RemoveObserver(&b, 8);
  center_.PostEvent(7);
  runPosted();
  // Removal took the earliest registration of a: from a, b, a it left b, a.
  EXPECT_EQ(log_, (std::vector<std::string>{"b:7", "a:7"}));
  EXPECT_EQ(center_.observerCount(7), 2u);
}

TEST_F(EventCenterTest, PayloadReachesEveryObserverOfTheRoundInPostingOrder) {
  Recorder a("a", log_), b("b", log_);
  center_.AddObserver(&a, 10001);
  center_.AddObserver(&b, 10001);
  for (const char* answer : {"one", "two"}) {
    auto payload = std::make_unique<EventPayload>();
    payload->answer = answer;
    center_.PostEvent(10001, std::move(payload));
  }
  runPosted();
  EXPECT_EQ(log_, (std::vector<std::string>{"a:10001:one", "b:10001:one", "a:10001:two", "b:10001:two"}));
}

TEST_F(EventCenterTest, ChangesDuringARound) {
  // `self` leaves inside its call; `killer` removes `victim` (as its
  // destruction would); `late` is added during the round.
  Recorder victim("victim", log_), late("late", log_);
  // The lambda captures this pointer by reference, so it can be filled in once the recorder
  // exists; it must be set before the round runs.
  Recorder* selfPtr = nullptr;
  Recorder self("self", log_, [&](int id) { center_.RemoveObserver(selfPtr, id); });
  selfPtr = &self;
  Recorder killer("killer", log_, [&](int id) {
    center_.RemoveObserver(&victim, id);
    center_.AddObserver(&late, id);
  });
  Recorder other("other", log_);
  center_.AddObserver(&self, 1);
  center_.AddObserver(&killer, 1);
  center_.AddObserver(&victim, 1);
  center_.AddObserver(&other, 1);
  center_.PostEvent(1);
  runPosted();
  EXPECT_EQ(log_, (std::vector<std::string>{"self:1", "killer:1", "other:1"}));
  log_.clear();
  center_.PostEvent(1);
  runPosted();
  // The first round skipped the removed victim and did not call late. Here killer registers late a
  // second time, yet late is logged once, because that addition also misses the running round.
  EXPECT_EQ(log_, (std::vector<std::string>{"killer:1", "other:1", "late:1"}));
}

TEST_F(EventCenterTest, ObserverListsLeaveTheirRegistrations) {
  Recorder a("a", log_);
  {
    // The inner scope ends the list's life before the last checks: its destructor must take the
    // remaining registration for event 2 out of the center.
    docviewer::EventObserverList list(center_);
    list.Add(&a, 2);
    list.Add(&a, 3);
    center_.AddObserver(&a, 4);
    // Not in the list: the list stays, the center's own registration goes.
    list.Remove(&a, 4);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(center_.observerCount(4), 0u);
    list.Remove(&a, 3);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(center_.observerCount(2), 1u);
  }
  EXPECT_EQ(center_.observerCount(2), 0u);
  center_.PostEvent(2);
  runPosted();
  EXPECT_TRUE(log_.empty());
}

TEST_F(EventCenterTest, WorkForALoopNotYetKnownIsDropped) {
  EventServiceCenter fresh;
  bool ran = false;
  fresh.RunTaskInJSThread([&] { ran = true; });
  fresh.RunTaskInUIThread([&] { ran = true; });
  auto payload = std::make_unique<EventPayload>();
  payload->answer = std::string(100, 'p');  // freed with the dropped task (ASan would see a leak)
  fresh.PostEvent(10000, std::move(payload));
  runPosted();
  EXPECT_FALSE(ran);

  base::MessageLoop js;
  center_.SetJsRunner(js.taskRunner());
  std::thread::id where;
  center_.RunTaskInJSThread([&] {
    where = std::this_thread::get_id();
    js.Quit();
  });
  std::thread jsThread([&] { js.Run(); });
  // Read before the join, since a joined std::thread no longer reports the id of the thread it
  // ran.
  const std::thread::id jsId = jsThread.get_id();
  jsThread.join();
  EXPECT_EQ(where, jsId);
}

TEST_F(EventCenterTest, DelayedTasksWaitForTheirTimeOnTheCentersClock) {
  vantel::testing::ManualClock clock(0, vantel::testing::ManualClock::Wake::kDueSleepers);
  std::vector<int> ran;
  {
    EventServiceCenter timed(clock);
    timed.SetUiRunner(loop_->taskRunner());
    timed.RunTaskInUIThreadDelayed([&] { ran.push_back(2); }, 2000);
    timed.RunTaskInUIThreadDelayed([&] { ran.push_back(1); }, 1000);
    clock.waitForSleepers(1);
    // 1500 lies between the two delays, so only the task posted second, with 1000, falls due. The
    // other is still pending when the center is destroyed at the end of the scope, and must not
    // run.
    clock.advance(1500);
    // Once the timer sleeps again, the due task has been posted.
    std::thread quitter([&] {
      clock.waitForSleepers(1);
      loop_->taskRunner()->PostTask([this] { loop_->Quit(); });
    });
    loop_->Run();
    quitter.join();
  }
  EXPECT_EQ(ran, (std::vector<int>{1}));
}

TEST(EventCenterDeathTest, ANullObserverIsFatal) {
  EventServiceCenter center;
  // EXPECT_DEATH runs the call in a child process, so the abort does not end the test run.
  EXPECT_DEATH(center.AddObserver(nullptr, 1), "");
}

}  // namespace
