// Waiting for what files show, without polling: the condition is looked at
// once and again each time the kernel reports a change in one of the watched
// folders (inotify: an entry made, written, renamed or removed), and the wait
// is bounded. Made before the change it waits for, it cannot miss it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace docviewer::testing {

class FolderWatch {
 public:
  // Watches each folder; throws std::runtime_error when one cannot be
  // watched (it must exist).
  explicit FolderWatch(const std::vector<std::string>& folders);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // True once `done` holds; false when `guardMs` passed first.
  bool waitUntil(const std::function<bool()>& done, int guardMs = 30000);

 private:
  int fd_ = -1;
};

}  // namespace docviewer::testing
