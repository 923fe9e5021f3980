// Runs cache bookkeeping passes on a thread of their own ("check_cache_thread")
// so that the caller, the add-on's thread, never waits for digests, sizes and
// deletions. One pass runs at a time; requests made meanwhile fold into one
// more pass with the latest settings.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "apps/docviewer/cache/CacheFolderPass.h"

namespace docviewer {

class CacheCheckThread {
 public:
  CacheCheckThread() = default;
  // Waits for the pass under way; a pending one is dropped.
  ~CacheCheckThread();
  CacheCheckThread(const CacheCheckThread&) = delete;
  CacheCheckThread& operator=(const CacheCheckThread&) = delete;

  // Returns at once.
  void Request(CacheFolderPassSettings settings);
  // Waits until no pass runs or is pending (for an orderly shutdown, and
  // tests).
  void WaitIdle();

  // Called on the pass thread after each pass, with what it kept.
  std::function<void(const std::vector<CacheDirRecord>&)> onPassDone;

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<CacheFolderPassSettings> pending_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace docviewer
