// A pipe-channel listener for tests: it records what the channel tells it and
// answers requests through a replaceable handler. Waits have a generous guard
// time against a hang; they never measure time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "media/multiprocess/IRkIpcListener.h"
#include "media/multiprocess/RkIpcStreamMessage.h"

namespace rkmultiprocess::testing {

class RecordingIpcListener : public IRkIpcListener {
 public:
  using Handler = std::function<RkIpcMessage(const RkIpcMessage&)>;

  // The default handler replies with one i32: the request's first i32 plus 1
  // (an empty reply when it has none).
  static RkIpcMessage PlusOne(const RkIpcMessage& request) {
    RkIpcStreamMessage reply = RkIpcStreamMessage::ReplyTo(request);
    try {
      const int32_t value = reply.ReadInt32();
      reply.AppendInt32(value + 1);
    } catch (const std::exception&) {
    }
    return reply;
  }

  void SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
  }

  RkIpcMessage OnRequest(const RkIpcMessage& request) override {
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      handler = handler_;
      changed_.notify_all();
    }
    return handler(request);
  }
  void OnConnected(const RkIpcMessage& message) override {
    // Notified under the lock: a waiter may destroy this listener as soon as
    // it has seen the change.
    std::lock_guard<std::mutex> lock(mutex_);
    connects_.push_back(message);
    changed_.notify_all();
  }
  void OnError(int code) override {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back(code);
    changed_.notify_all();
  }

  bool WaitConnected(size_t count = 1) {
    return WaitFor([&] { return connects_.size() >= count; });
  }
  bool WaitErrors(size_t count) {
    return WaitFor([&] { return errors_.size() >= count; });
  }
  bool WaitRequests(size_t count) {
    return WaitFor([&] { return requests_.size() >= count; });
  }

  std::vector<int> Errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }
  std::vector<RkIpcMessage> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  std::vector<RkIpcMessage> Connects() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connects_;
  }

 private:
  template <class Predicate>
  bool WaitFor(Predicate done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), done);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Handler handler_ = PlusOne;
  std::vector<RkIpcMessage> requests_;
  std::vector<RkIpcMessage> connects_;
  std::vector<int> errors_;
};

}  // namespace rkmultiprocess::testing
