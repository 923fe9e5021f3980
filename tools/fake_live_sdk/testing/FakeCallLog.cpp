/*
 * Turns calls into numbered JSON lines and appends them to a log file. The path, the counter and
 * the file writes share one mutex, so lines from several threads stay whole and in number order,
 * while the thread mark is kept per thread.
 */
#include "tools/fake_live_sdk/testing/FakeCallLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace fake_live_sdk {

namespace {

thread_local bool t_sdkThread = false;

struct CallLog {
  std::mutex mutex;
  std::string path;
  long long seq = 0;
  bool pathSet = false;
};

CallLog& callLog() {
  // Allocated once and never freed, so calls made while the process shuts down can still be
  // logged.
  static CallLog* log = new CallLog();
  return *log;
}

}  // namespace

void markSdkThread() { t_sdkThread = true; }

bool onSdkThread() { return t_sdkThread; }

void setCallLogPath(const std::string& path) {
  std::lock_guard lock(callLog().mutex);
  callLog().path = path;
  callLog().pathSet = true;
}

void logCall(Json::Value entry) {
  CallLog& log = callLog();
  std::lock_guard lock(log.mutex);
  // The environment is read only if no path was set before the first call. An explicitly set empty
  // path counts as set and turns logging off.
  if (!log.pathSet) {
    const char* env = std::getenv("FAKE_LIVE_SDK_LOG");
    log.path = env ? env : "";
    log.pathSet = true;
  }
  if (log.path.empty()) return;
  // Numbers are taken only when a path is set, so calls made with logging off leave no gap.
  entry["seq"] = Json::Int64(++log.seq);
  entry["sdkThread"] = t_sdkThread;
  Json::FastWriter writer;
  const std::string line = writer.write(entry);
  const int fd = ::open(log.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

void logObjectCall(const std::string& object, const char* call, Json::Value args) {
  Json::Value entry(Json::objectValue);
  entry["call"] = call;
  entry["obj"] = object;
  entry["args"] = std::move(args);
  logCall(std::move(entry));
}

Json::Value listenerArg(const void* listener) { return listener ? Json::Value(true) : Json::Value(); }

Json::Value textArg(const char* text) { return text ? Json::Value(text) : Json::Value(); }

}  // namespace fake_live_sdk
