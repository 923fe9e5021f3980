// Test helper: an RpcLogger that keeps every line and exception report, and
// installs itself as rpc::g_logger for its lifetime.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/rpc/RpcLogger.h"

namespace rpc::testing {

// Owns copies of the strings, so a report stays valid after the call that delivered it has
// returned.
struct ExceptionReport {
  std::string entity, key;
  int32_t code;
  std::string message;
};

class RecordingLogger : public RpcLogger {
 public:
  RecordingLogger() : previous_(g_logger.exchange(this)) {}
  // Puts back the logger found at construction, so nested recorders have to be destroyed in
  // reverse order; otherwise g_logger would end up pointing at one that is gone.
  ~RecordingLogger() override { g_logger = previous_; }

  void RPC_LogReserved(const char*, const char*) override {}
  void RPC_LogI(const char* tag, const char* text) override { add("I", tag, text); }
  void RPC_LogW(const char* tag, const char* text) override { add("W", tag, text); }
  void RPC_LogE(const char* tag, const char* text) override { add("E", tag, text); }
  void RPC_OnException(const std::string& entity, const char* key, int32_t code, const std::string& msg) override {
    std::lock_guard<std::mutex> lock(mu_);
    // key is copied into a std::string and so must not be null.
    exceptions_.push_back({entity, key, code, msg});
    cv_.notify_all();
  }

  // "I RpcEntity: text"
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  std::vector<ExceptionReport> exceptions() const {
    std::lock_guard<std::mutex> lock(mu_);
    return exceptions_;
  }
  bool has(const std::string& line) const {
    // Searches a copy, so the lock is not held during the search. The whole line has to match,
    // level and tag included.
    auto l = lines();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  size_t countPrefix(const std::string& prefix) const {
    auto l = lines();
    return static_cast<size_t>(
        std::count_if(l.begin(), l.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
  }
  // Waits (guard time only) until `n` exception reports exist.
  bool waitExceptions(size_t n, int guardMs = 30000) {
    std::unique_lock<std::mutex> lock(mu_);
    // Reports already recorded count too, so one that arrives before the wait begins is not
    // missed. Returns false when the guard time runs out first.
    return cv_.wait_for(lock, std::chrono::milliseconds(guardMs), [&] { return exceptions_.size() >= n; });
  }
  // Waits (guard time only) until a line equal to `line` exists.
  bool waitLine(const std::string& line, int guardMs = 30000) {
    std::unique_lock<std::mutex> lock(mu_);
    // Both kinds of wait share cv_, so an exception report wakes this one as well; the predicate
    // then sends it back to sleep.
    return cv_.wait_for(lock, std::chrono::milliseconds(guardMs),
                        [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }
  void clear() {
    // Both lists are emptied under one lock. Later waits then count from zero: after a clear,
    // waitExceptions(1) needs a new report.
    std::lock_guard<std::mutex> lock(mu_);
    lines_.clear();
    exceptions_.clear();
  }

 private:
  void add(const char* level, const char* tag, const char* text) {
    std::lock_guard<std::mutex> lock(mu_);
    // add("E", "RpcEntity", "x") stores "E RpcEntity: x", the form that has, waitLine and
    // countPrefix expect.
    lines_.push_back(std::string(level) + " " + tag + ": " + text);
    cv_.notify_all();
  }

  RpcLogger* previous_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::vector<ExceptionReport> exceptions_;
};

}  // namespace rpc::testing
