#include "base/loop/ExitManager.h"

#include <atomic>
#include <utility>

namespace base {

namespace {

// The innermost manager. Managers are made and destroyed on the main thread;
// registrations may come from any thread.
std::atomic<ExitManager*> g_current{nullptr};

}  // namespace

ExitManager::ExitManager() : m_outer(g_current.exchange(this)) {}

ExitManager::~ExitManager() {
  runCallbacks();
  g_current = m_outer;
}

bool ExitManager::RegisterCallback(Callback callback) {
  ExitManager* manager = g_current.load();
  if (!manager || !callback) return false;
  std::lock_guard<std::mutex> lock(manager->m_mutex);
  manager->m_callbacks.push_back(std::move(callback));
  return true;
}

void ExitManager::ProcessCallbacksNow() {
  if (ExitManager* manager = g_current.load()) manager->runCallbacks();
}

void ExitManager::runCallbacks() {
  for (;;) {
    Callback callback;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_callbacks.empty()) return;
      callback = std::move(m_callbacks.back());
      m_callbacks.pop_back();
    }
    callback();
  }
}

}  // namespace base
