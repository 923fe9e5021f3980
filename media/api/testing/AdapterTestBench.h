// What the adapter's tests share: a recording core library installed for the
// bench's lifetime, a serial scheduler, a recording listener and log, and the
// adapter itself, with ways to put it in a state and to wait until the
// scheduler ran everything posted so far.
#pragma once

#include <pplx/pplxtasks.h>

#include <functional>
#include <future>
#include <memory>

#include "media/api/RkPlayerAdapter.h"
#include "media/api/RkPlayerStateMgr.h"
#include "media/api/RkSdkGlobalSettings.h"
#include "media/api/testing/RecordingAdapterListener.h"
#include "media/api/testing/RecordingCoreLibrary.h"
#include "media/api/testing/RecordingLogCallback.h"
#include "media/common/RkThreadSafeScheduler.h"

namespace rk_lorvex::testing {

class AdapterTestAccess {
 public:
  static void setState(RkPlayerAdapter& adapter, RkPlayerState state) { adapter.m_stateMgr->ChangeToState(state); }
};

// Runs everything the scheduler holds so far, then returns.
inline void drainScheduler(pplx::scheduler_interface& scheduler) {
  auto done = std::make_unique<std::promise<void>>();
  std::future<void> finished = done->get_future();
  scheduler.schedule([](void* context) { static_cast<std::promise<void>*>(context)->set_value(); }, done.get());
  finished.wait();
}

// Keeps the scheduler busy until `opened` is ready: what is posted after
// this waits behind it.
inline void holdSchedulerUntil(pplx::scheduler_interface& scheduler, std::shared_future<void> opened) {
  auto* hold = new std::function<void()>([opened] { opened.wait(); });
  scheduler.schedule(
      [](void* context) {
        std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(context));
        (*task)();
      },
      hold);
}

class AdapterTestBench {
 public:
  // Run mode 0 unless the test set another before.
  AdapterTestBench() : scheduler(CreateThreadSafeScheduler()) {}
  ~AdapterTestBench() { releaseAdapter(); }

  RkPlayerAdapter& make(bool withListeners = true) {
    adapter = new RkPlayerAdapter(scheduler, RkLogContext{u"Player", 1, 2});
    if (withListeners) {
      adapter->SetPlayerListener(&listener);
      adapter->SetPlayerVideoFrameListener(&listener);
      adapter->SetPlayerAudioFrameListener(&listener);
    }
    return *adapter;
  }
  RecordingWindowsPlayer& core() { return *library.lastPlayer; }
  void setState(RkPlayerState state) { AdapterTestAccess::setState(*adapter, state); }
  void drain() { drainScheduler(*scheduler); }
  void releaseAdapter() {
    if (!adapter) return;
    drain();
    adapter->SetPlayerListener(nullptr);
    adapter->SetPlayerVideoFrameListener(nullptr);
    adapter->SetPlayerAudioFrameListener(nullptr);
    adapter->Release();
    adapter = nullptr;
    drain();
  }

  RecordingLogCallback log;
  RecordingCoreLibrary library;
  std::shared_ptr<pplx::scheduler_interface> scheduler;
  RecordingAdapterListener listener;
  RkPlayerAdapter* adapter = nullptr;
};

}  // namespace rk_lorvex::testing
