// The child's log lines on their way to the host: every line the SDK's log
// sink (and through it the media core) produces is queued and sent by one
// thread of its own through the process service, so that no logging thread
// waits for the host and a line logged while sending is not sent again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "media/common/RkLog.h"

class LogForwarder final : public IRkLogCallback {
 public:
  LogForwarder();
  // Stops the sending thread; lines still queued are dropped.
  ~LogForwarder() override;
  LogForwarder(const LogForwarder&) = delete;
  LogForwarder& operator=(const LogForwarder&) = delete;

  void DoLogW(RkPlayerLogLevel level, const char16_t* line) override;

 private:
  struct Line {
    int32_t coreLevel;
    std::string text;
  };
  // Lines beyond this while the host is slow are dropped.
  static constexpr size_t kMaxQueued = 1000;

  void SendLoop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Line> queue_;
  bool stopping_ = false;
  std::thread sender_;
};
