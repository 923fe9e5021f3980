// A manual-reset event that only goes from clear to set: it ends the blocked
// waits and reads of a pipe (the stop event of an overlapped read). An eventfd,
// so that it wakes a poll together with the pipe's own descriptors.
#pragma once

#include <atomic>

#include "support/UniqueFd.h"

namespace platform::pipe {

class StopEvent {
 public:
  // valid() tells whether the system gave a descriptor; errorCode() why not.
  StopEvent();
  StopEvent(const StopEvent&) = delete;
  StopEvent& operator=(const StopEvent&) = delete;

  bool valid() const { return fd_.valid(); }
  // The Windows code of the failed creation, 0 when valid.
  int errorCode() const { return error_; }

  void set();
  bool isSet() const { return set_.load(std::memory_order_acquire); }
  // Readable once set; never read, so it stays readable.
  int fd() const { return fd_.get(); }

 private:
  support::UniqueFd fd_;
  int error_ = 0;
  std::atomic<bool> set_{false};
};

}  // namespace platform::pipe
