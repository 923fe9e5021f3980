#include "base/log/appender/Appender.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/log/appender/HloggerAppender.h"
#include "base/log/LogCore.h"

namespace {

std::atomic<halden::hlog::HloggerAppender*> g_appender{nullptr};
// Set while no appender may be used: before the first open and after the close.
std::atomic<bool> g_releaseGuard{true};
std::mutex g_openMutex;

// The close in progress. A caller that meets it waits for its end: callers
// leave the process right after (`_exit` on a lost connection), and leaving
// while another thread still writes the last block loses it. Never destroyed:
// a thread may close while the process's statics are being torn down.
struct CloseState {
  std::mutex mutex;
  std::condition_variable done;
  bool closing = false;
  std::thread::id closer;
};

CloseState& closeState() {
  static auto* state = new CloseState;
  return *state;
}

}  // namespace

namespace halden::hlog {
HloggerAppender* processAppender() { return g_appender.load(); }
}  // namespace halden::hlog

void appenderOpen(const AppenderConfig& config) {
  std::lock_guard<std::mutex> lock(g_openMutex);
  if (auto* existing = g_appender.load()) {
    existing->writeTipsToFile("appender has already been opened. _dir:%s _nameprefix:%s", config.logDir.c_str(),
                              config.namePrefix.c_str());
    return;
  }
  // Lives for the whole process: delayed housekeeping may still refer to it.
  auto* appender = new halden::hlog::HloggerAppender();
  appender->open(config);
  g_appender.store(appender);
  g_releaseGuard.store(false);
  hlogSetAppender(appenderWriteSink);
  std::atexit(appenderCloseAtExit);
}

void appenderFlush() {
  if (g_releaseGuard.load()) return;
  if (auto* a = g_appender.load()) a->notifyFlush();
}

void appenderDrainForTesting() {
  if (g_releaseGuard.load()) return;
  if (auto* a = g_appender.load()) a->drainForTesting();
}

void appenderWriteSink(const LogRecordInfo* info, const char* text) {
  if (g_releaseGuard.load()) return;
  if (auto* a = g_appender.load()) a->hlogger_appender(info, text);
}

void appenderCloseAtExit() {
  CloseState& state = closeState();
  std::unique_lock<std::mutex> lock(state.mutex);
  if (state.closing) {
    // Called again from inside the close on its own thread: nothing to wait for.
    if (state.closer == std::this_thread::get_id()) return;
    state.done.wait(lock, [&] { return !state.closing; });
    return;
  }
  if (g_releaseGuard.exchange(true)) return;
  state.closing = true;
  state.closer = std::this_thread::get_id();
  lock.unlock();
  if (auto* a = g_appender.load()) a->close();
  lock.lock();
  state.closing = false;
  state.closer = std::thread::id();
  state.done.notify_all();
}
