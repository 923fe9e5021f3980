#include "base/log/appender/Appender.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "base/log/appender/HloggerAppender.h"
#include "base/log/LogCore.h"

namespace {

std::atomic<halden::hlog::HloggerAppender*> g_appender{nullptr};
// Set while no appender may be used: before the first open and after the close.
std::atomic<bool> g_releaseGuard{true};
std::mutex g_openMutex;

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
  if (g_releaseGuard.exchange(true)) return;
  if (auto* a = g_appender.load()) a->close();
}
