/*
 * Signals a stop in two ways, through an atomic flag and an eventfd that wakes a poll.
 */
#include "platform/pipe/StopEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/pipe/PipeErrors.h"

namespace platform::pipe {

StopEvent::StopEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_.valid()) error_ = windowsErrorFromErrno(errno);
}

void StopEvent::set() {
  // Set before the descriptor becomes readable, so a thread woken by it finds isSet() true.
  set_.store(true, std::memory_order_release);
  if (!fd_.valid()) return;
  const uint64_t one = 1;
  (void)!::write(fd_.get(), &one, sizeof one);
}

}  // namespace platform::pipe
