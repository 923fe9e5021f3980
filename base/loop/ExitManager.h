// Runs the callbacks registered with it, in the reverse order of their
// registration, when it is destroyed. A program keeps one on the stack of
// main; process-wide objects register their own destruction with it, so
// they end before main returns rather than at some point of static
// destruction. Managers nest: callbacks go to the innermost one alive.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace base {

class ExitManager {
 public:
  using Callback = std::function<void()>;

  ExitManager();
  ~ExitManager();
  ExitManager(const ExitManager&) = delete;
  ExitManager& operator=(const ExitManager&) = delete;

  // Adds to the innermost live manager; false (and nothing kept) without one.
  static bool RegisterCallback(Callback callback);
  // Runs and forgets the callbacks now, newest first; a callback may register
  // another, which then runs in this same pass.
  static void ProcessCallbacksNow();

 private:
  void runCallbacks();

  ExitManager* m_outer;
  std::mutex m_mutex;
  std::vector<Callback> m_callbacks;
};

}  // namespace base
