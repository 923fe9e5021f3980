// The listeners manager between two schedulers, as the player runs it: the
// API scheduler (a second serial scheduler here) sets listeners and reports
// events; host callbacks run on the listener scheduler; frames come from
// threads of their own. Every wait is on a condition; the guards only end a
// hang.
#include "media/api/RkPlayerListenersMgr.h"

#include <gtest/gtest.h>

#include <pplx/pplxtasks.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "media/api/IRkImage.h"
#include "media/api/IRkMediaAssetRequest.h"
#include "media/api/IRkPlayerMsgParams.h"
#include "media/api/RkMap.h"
#include "media/api/RkRoot.h"
#include "media/api/testing/RecordingHostListeners.h"
#include "media/common/RkThreadSafeScheduler.h"

namespace {

using rk_lorvex::testing::RecordingHostListeners;
using namespace std::chrono_literals;

constexpr auto kListenersGuard = 60s;

// The player in every event: the manager never looks inside it, nor inside a frame.
alignas(8) char listenersFakePlayerBytes[8];
IRkPlayer* const kListenersPlayer = reinterpret_cast<IRkPlayer*>(listenersFakePlayerBytes);
alignas(8) char listenersFakeFrameBytes[8];
IRkVideoFrameBuffer* const kListenersVideoFrame = reinterpret_cast<IRkVideoFrameBuffer*>(listenersFakeFrameBytes);
IRkAudioFrameBuffer* const kListenersAudioFrame = reinterpret_cast<IRkAudioFrameBuffer*>(listenersFakeFrameBytes + 4);

// Counts the SDK objects of a test that are gone, and lets the test wait for a number.
class ListenersGoneCounter {
 public:
  // Notifies under the lock: the waiter may destroy the counter as soon as
  // it sees the count.
  void add() {
    std::lock_guard lock(m_lock);
    ++m_gone;
    m_changed.notify_all();
  }
  bool waitFor(int count) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, kListenersGuard, [&] { return m_gone >= count; });
  }
  int gone() {
    std::lock_guard lock(m_lock);
    return m_gone;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_gone = 0;
};

class ListenersCountingMsgParams final : public RkRoot<IRkPlayerMsgParams> {
 public:
  ListenersCountingMsgParams(ListenersGoneCounter& gone, int32_t type) : m_gone(gone), m_type(type) {}
  ~ListenersCountingMsgParams() override { m_gone.add(); }
  int32_t GetMsgType() override { return m_type; }

 private:
  ListenersGoneCounter& m_gone;
  int32_t m_type;
};

class ListenersCountingImage final : public RkRoot<IRkImage> {
 public:
  explicit ListenersCountingImage(ListenersGoneCounter& gone) : m_gone(gone) {}
  ~ListenersCountingImage() override { m_gone.add(); }
  const uint8_t* GetData() override { return nullptr; }
  int32_t GetWidth() override { return 0; }
  int32_t GetHeight() override { return 0; }
  int32_t GetFormat() override { return -1; }

 private:
  ListenersGoneCounter& m_gone;
};

class ListenersCountingAssetRequest final : public RkRoot<IRkMediaAssetRequest> {
 public:
  explicit ListenersCountingAssetRequest(ListenersGoneCounter& gone) : m_gone(gone) {}
  ~ListenersCountingAssetRequest() override { m_gone.add(); }
  void UpdateMediaAsset(IRkMediaAsset*) override {}

 private:
  ListenersGoneCounter& m_gone;
};

int32_t listenersReferencesOf(IRkRoot* object) {
  object->AddRef();
  return object->Release();
}

// Runs `work` as a task on `scheduler` and waits for it, as a player's
// waiting operation waits for its API task; false when it did not finish
// within the guard (a deadlock).
bool listenersRunTaskOn(const std::shared_ptr<pplx::scheduler_interface>& scheduler, std::function<void()> work) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  pplx::create_task(
      [work = std::move(work), done] {
        work();
        done->set_value();
      },
      pplx::task_options(scheduler));
  return finished.wait_for(kListenersGuard) == std::future_status::ready;
}

// Everything queued on `scheduler` so far has run, and its task is gone.
void drainListenerThread(const std::shared_ptr<pplx::scheduler_interface>& scheduler) {
  ASSERT_TRUE(listenersRunTaskOn(scheduler, [] {}));
}

// A flag that callbacks block on until the test raises it.
class ListenersGate {
 public:
  void open() {
    std::lock_guard lock(m_lock);
    m_open = true;
    m_changed.notify_all();
  }
  bool pass() {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, kListenersGuard, [&] { return m_open; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_open = false;
};

void registerAllListeners(RkPlayerListenersMgr& manager, RecordingHostListeners& host) {
  manager.SetPlayerListener(&host);
  manager.SetCaptureVideoListener(&host);
  manager.SetMediaAssetExpiredListener(&host);
  manager.SetVideoFrameOutListener(&host);
  manager.SetAudioFrameOutListener(&host);
}

// Returns once the thread `id` of this process sleeps after more than
// `sleepsBefore` voluntary sleeps, with their count; -1 once `left` is set;
// -2 when the guard ran out (it still sleeps the sleep it slept before).
long listenersWaitUntilAsleep(pid_t id, long sleepsBefore, const std::atomic<bool>& left) {
  const std::string path = "/proc/self/task/" + std::to_string(id) + "/status";
  const auto guardEnd = std::chrono::steady_clock::now() + kListenersGuard;
  while (!left.load()) {
    if (std::chrono::steady_clock::now() > guardEnd) return -2;
    std::ifstream status(path);
    char state = 0;
    long sleeps = -1;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("State:", 0) == 0 && line.size() > 7) state = line[7];
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sleeps = std::stol(line.substr(24));
    }
    if (state == 'S' && sleeps > sleepsBefore) return sleeps;
    std::this_thread::yield();
  }
  return -1;
}

// The thread that runs `scheduler`'s functions.
pid_t listenersWorkerOf(const std::shared_ptr<pplx::scheduler_interface>& scheduler) {
  pid_t id = 0;
  EXPECT_TRUE(listenersRunTaskOn(scheduler, [&] { id = gettid(); }));
  return id;
}

TEST(RkPlayerListenersMgr, EventsReachTheirListenersInReportOrderOnOneThread) {
  auto listenerScheduler = CreateThreadSafeScheduler();
  auto apiScheduler = CreateThreadSafeScheduler();
  RkPlayerListenersMgr manager(listenerScheduler);
  RecordingHostListeners host;
  ListenersGoneCounter gone;
  auto* params = new ListenersCountingMsgParams(gone, 501);
  auto* image = new ListenersCountingImage(gone);
  auto* request = new ListenersCountingAssetRequest(gone);
  auto* information = new RkMap();
  int32_t paramsSeenHeld = 0;
  int32_t informationSeenHeld = 0;
  // The first callback waits until every event was reported and the reporter
  // let go of its objects.
  ListenersGate reported;
  host.hook = [&](const RecordingHostListeners::Call& call) {
    if (call.text == "OnStateChange(1,2)") reported.pass();
    if (call.object == information) informationSeenHeld = listenersReferencesOf(information);
    if (call.object != params) return;
    // The reporter let go at once: the task's holder keeps the object alive,
    // and the host keeps it beyond the callback by a reference of its own.
    paramsSeenHeld = listenersReferencesOf(params);
    params->AddRef();
  };
  std::thread::id apiThread;
  ASSERT_TRUE(listenersRunTaskOn(apiScheduler, [&] {
    apiThread = std::this_thread::get_id();
    registerAllListeners(manager, host);
    manager.OnStateChange(kListenersPlayer, 1, 2);
    manager.OnPrepared(kListenersPlayer);
    manager.OnVideoSizeChanged(kListenersPlayer, 321, 241);
    manager.OnInfo(kListenersPlayer, 7, 1, -2, nullptr);
    manager.OnInfo(kListenersPlayer, 501, 3, 4, params);
    params->Release();
    manager.OnSeekComplete(kListenersPlayer);
    manager.OnCaptureVideoSuccess(kListenersPlayer, image, 42);
    image->Release();
    manager.OnCaptureVideoFailed(kListenersPlayer, 1310102, 43);
    manager.OnMediaAssetExpired(kListenersPlayer, information, request);
    request->Release();
    manager.OnError(kListenersPlayer, 3, 1104, 0, 0);
    manager.OnCompletion(kListenersPlayer);
    manager.OnStopAsyncComplete(kListenersPlayer);
    reported.open();
  }));
  drainListenerThread(listenerScheduler);

  const std::vector<std::string> expected{"OnStateChange(1,2)",
                                          "OnPrepared",
                                          "OnVideoSizeChanged(321,241)",
                                          "OnInfo(7,1,-2,null)",
                                          "OnInfo(501,3,4,msg501)",
                                          "OnSeekComplete",
                                          "OnCaptureVideoSuccess(42)",
                                          "OnCaptureVideoFailed(1310102,43)",
                                          "OnMediaAssetExpired",
                                          "OnError(3,1104,0,0)",
                                          "OnCompletion",
                                          "OnStopAsyncComplete"};
  EXPECT_EQ(host.texts(), expected);
  const auto calls = host.calls();
  ASSERT_EQ(calls.size(), expected.size());
  for (const auto& call : calls) {
    EXPECT_EQ(call.player, kListenersPlayer) << call.text;
    EXPECT_EQ(call.thread, calls.front().thread) << call.text;
  }
  EXPECT_NE(calls.front().thread, apiThread);
  EXPECT_NE(calls.front().thread, std::this_thread::get_id());
  EXPECT_EQ(calls[3].object, nullptr);
  EXPECT_EQ(calls[6].object, image);
  EXPECT_EQ(calls[8].object, information);
  EXPECT_EQ(calls[8].request, request);

  EXPECT_EQ(paramsSeenHeld, 1);
  EXPECT_EQ(informationSeenHeld, 2) << "the test's reference and the task's";
  EXPECT_EQ(gone.gone(), 2) << "image and request are given back after their callbacks";
  EXPECT_EQ(listenersReferencesOf(information), 1);
  EXPECT_EQ(listenersReferencesOf(params), 1) << "only the host's own reference is left";
  params->Release();
  EXPECT_EQ(gone.gone(), 3);
  information->Release();
}

TEST(RkPlayerListenersMgr, AFrameCallbackRunsBesideAnEventCallback) {
  auto listenerScheduler = CreateThreadSafeScheduler();
  RkPlayerListenersMgr manager(listenerScheduler);
  RecordingHostListeners host;
  registerAllListeners(manager, host);
  ListenersGate framesSeen;
  bool eventSawFrames = false;
  host.hook = [&](const RecordingHostListeners::Call& call) {
    if (call.text == "OnPrepared") eventSawFrames = framesSeen.pass();
  };
  manager.OnPrepared(kListenersPlayer);
  ASSERT_TRUE(host.waitFor(1));
  // The event callback is still running: frames do not wait for it.
  manager.OnVideoFrameOut(kListenersPlayer, kListenersVideoFrame);
  manager.OnAudioFrameOut(kListenersPlayer, kListenersAudioFrame);
  framesSeen.open();
  drainListenerThread(listenerScheduler);
  EXPECT_TRUE(eventSawFrames);
  const auto calls = host.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].text, "OnVideoFrameOut");
  EXPECT_EQ(calls[1].object, kListenersVideoFrame);
  EXPECT_EQ(calls[2].text, "OnAudioFrameOut");
  EXPECT_EQ(calls[2].object, kListenersAudioFrame);
  for (int i : {1, 2}) {
    EXPECT_EQ(calls[i].thread, std::this_thread::get_id());
    EXPECT_EQ(calls[i].player, kListenersPlayer);
  }
}

// A setter takes effect for events still queued; an event whose task runs
// without a listener is lost, and registering afterwards does not replay it.
TEST(RkPlayerListenersMgr, EventsStillQueuedFollowTheListenerOfTheirRun) {
  auto listenerScheduler = CreateThreadSafeScheduler();
  auto apiScheduler = CreateThreadSafeScheduler();
  RkPlayerListenersMgr manager(listenerScheduler);
  RecordingHostListeners first;
  RecordingHostListeners second;
  ListenersGate go;
  first.hook = [&](const RecordingHostListeners::Call&) { go.pass(); };
  manager.SetPlayerListener(&first);
  manager.OnPrepared(kListenersPlayer);
  ASSERT_TRUE(first.waitFor(1));
  manager.OnSeekComplete(kListenersPlayer);
  manager.OnCompletion(kListenersPlayer);
  // Returns while the first listener's callback still runs.
  ASSERT_TRUE(listenersRunTaskOn(apiScheduler, [&] { manager.SetPlayerListener(&second); }));
  EXPECT_EQ(first.returned(), 0);
  go.open();
  drainListenerThread(listenerScheduler);
  EXPECT_EQ(first.texts(), std::vector<std::string>{"OnPrepared"});
  EXPECT_EQ(second.texts(), (std::vector<std::string>{"OnSeekComplete", "OnCompletion"}));

  manager.SetPlayerListener(nullptr);
  manager.OnStateChange(kListenersPlayer, 3, 4);
  drainListenerThread(listenerScheduler);
  manager.SetPlayerListener(&second);
  manager.OnStopAsyncComplete(kListenersPlayer);
  drainListenerThread(listenerScheduler);
  EXPECT_EQ(second.texts(), (std::vector<std::string>{"OnSeekComplete", "OnCompletion", "OnStopAsyncComplete"}));
}

// An event and a frame callback run while the player clears its listeners;
// the host's wait is let go of one callback at a time, in either order.
TEST(RkPlayerListenersMgr, NoClearedListenerRunsAfterTheHostSideWait) {
  for (const bool eventFirst : {true, false}) {
    SCOPED_TRACE(eventFirst ? "the event callback returns first" : "the frame callback returns first");
    auto listenerScheduler = CreateThreadSafeScheduler();
    auto apiScheduler = CreateThreadSafeScheduler();
    RkPlayerListenersMgr manager(listenerScheduler);
    RecordingHostListeners host;
    registerAllListeners(manager, host);
    ListenersGate releaseEvent;
    ListenersGate releaseFrame;
    host.hook = [&](const RecordingHostListeners::Call& call) {
      (call.text == "OnPrepared" ? releaseEvent : releaseFrame).pass();
    };

    manager.OnPrepared(kListenersPlayer);
    manager.OnCompletion(kListenersPlayer);  // queued behind the running callback
    std::thread frameThread([&] { manager.OnVideoFrameOut(kListenersPlayer, kListenersVideoFrame); });
    ASSERT_TRUE(host.waitFor(2));  // an event and a frame callback in progress

    // The release path: clearing on the API scheduler waits for neither callback.
    ASSERT_TRUE(listenersRunTaskOn(apiScheduler, [&] { manager.ClearListeners(); }));
    EXPECT_EQ(host.returned(), 0);

    std::atomic<pid_t> hostThreadId{0};
    std::atomic<bool> hostWaitReturned{false};
    std::atomic<int> returnedAtWaitEnd{-1};
    std::thread hostThread([&] {
      hostThreadId = gettid();
      manager.WaitForCallbacksInProgress();
      returnedAtWaitEnd = host.returned();
      hostWaitReturned = true;
    });
    while (hostThreadId.load() == 0) std::this_thread::yield();
    // A callback is let go only once the host's thread sleeps in the wait (or
    // has left it). The wait takes the event callbacks first: when the event
    // callback returns first, the frame callback is let go only once the wait
    // sleeps again, so a wait that skips either kind is seen every time; the
    // other order shows a wait that skips the event callbacks, mostly.
    ListenersGate& first = eventFirst ? releaseEvent : releaseFrame;
    ListenersGate& second = eventFirst ? releaseFrame : releaseEvent;
    const long sleeps = listenersWaitUntilAsleep(hostThreadId, 0, hostWaitReturned);
    first.open();
    while (!hostWaitReturned && host.returned() < 1) std::this_thread::yield();
    if (eventFirst) {
      EXPECT_NE(listenersWaitUntilAsleep(hostThreadId, sleeps, hostWaitReturned), -2)
          << "the wait still sleeps where the event callback let it go";
    }
    second.open();
    hostThread.join();
    frameThread.join();
    EXPECT_EQ(returnedAtWaitEnd.load(), 2) << "the wait returned while a callback still ran";

    // Nothing reaches the cleared listeners any more: not the event queued
    // before the clear, nor anything reported after it.
    manager.OnSeekComplete(kListenersPlayer);
    manager.OnCaptureVideoFailed(kListenersPlayer, 1310102, 1);
    manager.OnMediaAssetExpired(kListenersPlayer, nullptr, nullptr);
    manager.OnVideoFrameOut(kListenersPlayer, kListenersVideoFrame);
    manager.OnAudioFrameOut(kListenersPlayer, kListenersAudioFrame);
    drainListenerThread(listenerScheduler);
    EXPECT_EQ(host.returned(), 2);
    EXPECT_EQ(host.calls().size(), 2u);
  }
}

// Inside a callback the host sets and clears listeners directly and through a
// waiting operation whose API task runs a setter, and waits for callbacks in
// progress: its own is not waited for, and nothing waits for the listener
// thread or the frame thread.
TEST(RkPlayerListenersMgr, ACallbackSetsClearsAndWaitsWithoutDeadlock) {
  struct Case {
    const char* name;
    bool insideFrame;
  };
  for (const Case& test : {Case{"inside an event callback", false}, Case{"inside a frame callback", true}}) {
    SCOPED_TRACE(test.name);
    auto listenerScheduler = CreateThreadSafeScheduler();
    auto apiScheduler = CreateThreadSafeScheduler();
    RkPlayerListenersMgr manager(listenerScheduler);
    RecordingHostListeners host;
    RecordingHostListeners next;
    registerAllListeners(manager, host);
    std::promise<bool> hookDone;
    host.hook = [&](const RecordingHostListeners::Call&) {
      bool ok = listenersRunTaskOn(apiScheduler, [&] {
        manager.SetPlayerListener(&next);
        manager.SetVideoFrameOutListener(&next);
      });
      manager.ClearListeners();
      manager.WaitForCallbacksInProgress();
      ok = ok && listenersRunTaskOn(apiScheduler, [&] { registerAllListeners(manager, next); });
      manager.WaitForCallbacksInProgress();
      hookDone.set_value(ok);
    };
    std::thread frameThread;
    if (test.insideFrame) {
      frameThread = std::thread([&] { manager.OnVideoFrameOut(kListenersPlayer, kListenersVideoFrame); });
    } else {
      manager.OnPrepared(kListenersPlayer);
    }
    auto done = hookDone.get_future();
    ASSERT_EQ(done.wait_for(kListenersGuard), std::future_status::ready);
    EXPECT_TRUE(done.get());
    if (frameThread.joinable()) frameThread.join();
    manager.OnCompletion(kListenersPlayer);
    drainListenerThread(listenerScheduler);
    manager.OnVideoFrameOut(kListenersPlayer, kListenersVideoFrame);
    EXPECT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(next.texts(), (std::vector<std::string>{"OnCompletion", "OnVideoFrameOut"}));
  }
}

// A manager destroyed with 100 events queued, each holding message
// parameters: none is delivered and every reference comes back, whether it
// goes on another thread or inside a callback on the listener thread, and
// whether or not the player still holds the listener scheduler.
TEST(RkPlayerListenersMgr, DestroyedWithEventsQueuedDeliversNoneAndGivesEveryReferenceBack) {
  struct Case {
    const char* name;
    bool insideCallback;
    bool managerHoldsLastShare;
  };
  const Case cases[] = {
      {"from another thread", false, false},
      {"from another thread, last scheduler share", false, true},
      {"inside a callback", true, false},
      {"inside a callback, last scheduler share", true, true},
  };
  constexpr int kQueued = 100;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto listenerScheduler = CreateThreadSafeScheduler();
    const std::string workerEntry = "/proc/self/task/" + std::to_string(listenersWorkerOf(listenerScheduler));
    auto* manager = new RkPlayerListenersMgr(listenerScheduler);
    RecordingHostListeners host;
    registerAllListeners(*manager, host);
    ListenersGoneCounter gone;
    ListenersGate queued;
    host.hook = [&](const RecordingHostListeners::Call&) {
      queued.pass();
      if (test.insideCallback) delete manager;
    };
    manager->OnPrepared(kListenersPlayer);
    ASSERT_TRUE(host.waitFor(1));
    for (int i = 0; i < kQueued; ++i) {
      auto* params = new ListenersCountingMsgParams(gone, i);
      manager->OnInfo(kListenersPlayer, 501, i, 0, params);
      params->Release();
    }
    auto* image = new ListenersCountingImage(gone);
    auto* request = new ListenersCountingAssetRequest(gone);
    manager->OnCaptureVideoSuccess(kListenersPlayer, image, 1);
    manager->OnMediaAssetExpired(kListenersPlayer, nullptr, request);
    image->Release();
    request->Release();
    EXPECT_EQ(gone.gone(), 0);
    if (!test.insideCallback) delete manager;
    if (test.managerHoldsLastShare) listenerScheduler.reset();
    queued.open();

    EXPECT_TRUE(gone.waitFor(kQueued + 2));
    if (listenerScheduler) {
      drainListenerThread(listenerScheduler);
      listenerScheduler.reset();
    }
    EXPECT_EQ(gone.gone(), kQueued + 2);
    EXPECT_EQ(host.texts(), std::vector<std::string>{"OnPrepared"});
    // The scheduler stopped once its queue was empty, and its thread ended.
    while (std::filesystem::exists(workerEntry)) std::this_thread::yield();
  }
}

TEST(RkPlayerListenersMgr, WhatACallbackThrowsStaysInTheManager) {
  auto listenerScheduler = CreateThreadSafeScheduler();
  RkPlayerListenersMgr manager(listenerScheduler);
  RecordingHostListeners host;
  registerAllListeners(manager, host);
  host.hook = [](const RecordingHostListeners::Call& call) {
    if (call.text == "OnPrepared") throw std::runtime_error("host fault");
    if (call.text == "OnSeekComplete") throw 7;
    if (call.text == "OnVideoFrameOut") throw std::logic_error("frame fault");
  };
  manager.OnPrepared(kListenersPlayer);
  manager.OnSeekComplete(kListenersPlayer);
  manager.OnCompletion(kListenersPlayer);
  drainListenerThread(listenerScheduler);
  manager.OnVideoFrameOut(kListenersPlayer, kListenersVideoFrame);
  manager.OnAudioFrameOut(kListenersPlayer, kListenersAudioFrame);
  EXPECT_EQ(host.texts(), (std::vector<std::string>{"OnPrepared", "OnSeekComplete", "OnCompletion", "OnVideoFrameOut",
                                                    "OnAudioFrameOut"}));
}

}  // namespace
