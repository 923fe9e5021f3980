/*
 * Blocks a test until its condition holds, sleeping on one inotify descriptor that the constructor
 * fills with watches. waitUntil uses events only as wake-ups. A change between the check and the
 * poll leaves an event queued, so poll returns at once and the change is not lost.
 */
#include "apps/docviewer/testing/FolderWatch.h"

#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "support/testing/ChildProcess.h"

namespace docviewer::testing {

FolderWatch::FolderWatch(const std::vector<std::string>& folders) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error(std::string("inotify_init1: ") + std::strerror(errno));
  constexpr uint32_t kChanges =
      IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB;
  for (const auto& folder : folders) {
    if (::inotify_add_watch(fd_, folder.c_str(), kChanges | IN_ONLYDIR) < 0) {
      // The reason is taken before close can overwrite errno. The descriptor is closed by hand
      // because a throwing constructor runs no destructor.
      const std::string why = std::strerror(errno);
      ::close(fd_);
      throw std::runtime_error("cannot watch " + folder + ": " + why);
    }
  }
}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderWatch::waitUntil(const std::function<bool()>& done, int guardMs) {
  using vantel::testing::ChildProcess;
  const long long end = ChildProcess::nowMs() + guardMs;
  for (;;) {
    if (done()) return true;
    const long long left = end - ChildProcess::nowMs();
    if (left <= 0) return false;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left)) < 0 && errno != EINTR)
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    // What changed does not matter: the condition is looked at again.
    alignas(inotify_event) char events[4096];
    // Empties the queue, or old events would wake the next poll at once. The loop ends because the
    // descriptor is non-blocking.
    while (::read(fd_, events, sizeof events) > 0) {
    }
  }
}

}  // namespace docviewer::testing
