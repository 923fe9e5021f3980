/*
 * Routes log records to one installed sink and supplies the ids and clock readings they carry. The
 * threshold and the sinks are atomics, so they can be replaced while other threads log. hlogWrite
 * ignores the threshold, so filtering is up to the caller through hlogIsEnabledFor.
 */
#include "base/log/LogCore.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

namespace {

std::atomic<int> g_level{kLevelNone};
std::atomic<HlogSink> g_sink{nullptr};
std::atomic<halden::hlog::HlogConsoleSink> g_console{nullptr};
// Constant-initialised, so -1 is in place before the dynamic initialiser below stores the real id
// and cannot overwrite it.
std::atomic<int64_t> g_mainTid{-1};

// Runs during static initialisation, on the thread that starts the process.
const bool g_mainTidRecorded = (recordMainThreadId(), true);

}  // namespace

void recordMainThreadId() { g_mainTid.store(static_cast<int64_t>(gettid())); }

void hlogSetLevel(int level) { g_level.store(level); }

bool hlogIsEnabledFor(int level) { return level >= g_level.load(std::memory_order_relaxed); }

HlogSink hlogSetAppender(HlogSink sink) { return g_sink.exchange(sink); }

int hlogWrite(const LogRecordInfo* info, const char* text) {
  // Loaded once, so the null test and the call use the same pointer even if another thread swaps
  // the sink.
  HlogSink sink = g_sink.load();
  if (!sink) return 0;
  LogRecordInfo copy;
  const LogRecordInfo* record = info;
  // The caller's record is const, so changes go into a local copy, made only when needed.
  if (info && ((info->pid == -1 && info->tid == -1 && info->mainTid == -1) || !text)) {
    copy = *info;
    if (copy.pid == -1 && copy.tid == -1 && copy.mainTid == -1) {
      copy.pid = hlogPid();
      copy.tid = hlogTid();
      copy.mainTid = hlogMainTid();
    }
    if (!text) copy.level = kLevelFatal;
    record = &copy;
  }
  sink(record, text ? text : "NULL == _log");
  return 0;
}

namespace {

std::atomic<int64_t> g_pid{0};
thread_local int64_t t_tid = 0;

// A child made by fork starts with the parent's cached ids; forget them.
void forgetIdsInChild() {
  g_pid.store(0);
  // Only the forking thread exists in the child, so clearing its own copy is enough.
  t_tid = 0;
}

const bool g_atforkInstalled = (pthread_atfork(nullptr, nullptr, forgetIdsInChild), true);

}  // namespace

int64_t hlogPid() {
  (void)g_atforkInstalled;
  // Racing threads store the same value, so relaxed order is enough.
  int64_t pid = g_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = static_cast<int64_t>(getpid());
    g_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

int64_t hlogTid() {
  if (t_tid == 0) t_tid = static_cast<int64_t>(gettid());
  return t_tid;
}

int64_t hlogMainTid() {
  (void)g_mainTidRecorded;
  return g_mainTid.load(std::memory_order_relaxed);
}

namespace halden::hlog {

int getTimeOfDay(HlogTime* tv, HlogTimeZone* tz) {
  if (tv) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec < 0) {
      tv->sec = 0;
      tv->usec = 0;
    } else {
      tv->sec = ts.tv_sec;
      tv->usec = static_cast<int32_t>(ts.tv_nsec / 1000);
    }
  }
  if (tz) {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);  // also loads the zone rules
    // `timezone` counts seconds west of UTC: -7200 (UTC+2) gives -120.
    tz->minutesWest = static_cast<int>(timezone / 60);
    tz->dstFlag = local.tm_isdst > 0 ? 1 : 0;
  }
  return 0;
}

HlogConsoleSink setConsoleSink(HlogConsoleSink sink) { return g_console.exchange(sink); }

HlogConsoleSink consoleSink() { return g_console.load(); }

}  // namespace halden::hlog
