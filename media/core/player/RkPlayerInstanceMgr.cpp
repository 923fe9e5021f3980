/*
 * Keeps the set of live players and the set of life-cycle callbacks, both guarded by one recursive
 * lock. A player is announced twice, on its way in and on its way out; each announcement checks
 * the player set, tells the callbacks, and only then changes the set. The lock is held through the
 * callbacks, so other threads asking about a player wait until the announcement is finished. Both
 * sets hold plain pointers that are compared and logged here, never deleted.
 */
#include "media/core/player/RkPlayerInstanceMgr.h"

#include <atomic>
#include <vector>

#include "media/core/player/IRkPlayerLifeCycleCallback.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"

namespace {

constexpr const char* kInstanceMgrTag = "RkPlayerInstanceMgr";

}  // namespace

RkPlayerInstanceMgr* RkPlayerInstanceMgr::getInstance() {
  // The acquire load pairs with the release store below: a thread that sees the pointer also sees
  // the finished object, so calls after the first need no mutex.
  static std::atomic<RkPlayerInstanceMgr*> instance{nullptr};
  RkPlayerInstanceMgr* existing = instance.load(std::memory_order_acquire);
  if (existing) return existing;
  static std::mutex guard;
  std::lock_guard<std::mutex> lock(guard);
  // Looked at again under the mutex, because another thread may have created the object while this
  // one waited. Relaxed order is enough here, as the mutex already orders the two threads.
  existing = instance.load(std::memory_order_relaxed);
  if (!existing) {
    existing = new RkPlayerInstanceMgr();
    instance.store(existing, std::memory_order_release);
  }
  return existing;
}

RkPlayerInstanceMgr::RkPlayerInstanceMgr() { RK_CORE_LOG(RK_LOG_LEVEL_INFO, kInstanceMgrTag, "Constructor."); }

RkPlayerInstanceMgr::~RkPlayerInstanceMgr() { RK_CORE_LOG(RK_LOG_LEVEL_INFO, kInstanceMgrTag, "Destructor."); }

void RkPlayerInstanceMgr::onPlayerWillBeConstructed(IRkCorePlayer* player) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kInstanceMgrTag, "onPlayerWillBeConstructed:%p.", static_cast<void*>(player));
  if (!player) return;
  if (m_alivePlayers.count(player)) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kInstanceMgrTag, "Player %p is already in the set, maybe something wrong!",
                static_cast<void*>(player));
    return;
  }
  // Callbacks run before the insert, so one that asks isPlayerAlive about this player still gets
  // false.
  forEachCallback([player](IRkPlayerLifeCycleCallback* callback) { callback->onPlayerWillBeConstructed(player); });
  m_alivePlayers.insert(player);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kInstanceMgrTag, "onPlayerWillBeConstructed:%p done, alive count:%u.",
              static_cast<void*>(player), static_cast<unsigned>(m_alivePlayers.size()));
}

void RkPlayerInstanceMgr::onPlayerWillBeDestructed(IRkCorePlayer* player) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kInstanceMgrTag, "onPlayerWillBeDestructed:%p.", static_cast<void*>(player));
  if (!player) return;
  if (!m_alivePlayers.count(player)) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kInstanceMgrTag, "Player %p is not in the set, maybe something wrong!",
                static_cast<void*>(player));
    return;
  }
  // The mirror of construction: the player is still in the set while the callbacks hear of it, and
  // isPlayerAlive gives true until the erase.
  forEachCallback([player](IRkPlayerLifeCycleCallback* callback) { callback->onPlayerWillBeDestructed(player); });
  m_alivePlayers.erase(player);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kInstanceMgrTag, "onPlayerWillBeDestructed:%p done, alive count:%u.",
              static_cast<void*>(player), static_cast<unsigned>(m_alivePlayers.size()));
}

template <class Notice>
void RkPlayerInstanceMgr::forEachCallback(const Notice& notice) {
  // A callback may add or remove callbacks, itself included, while it is
  // told (the lock is recursive): the walk goes over a copy taken before the
  // first call, in set order. One removed meanwhile is not told any more (its
  // owner may have freed it); one added meanwhile hears from the next notice.
  const std::vector<IRkPlayerLifeCycleCallback*> listed(m_lifeCycleCallbacks.begin(), m_lifeCycleCallbacks.end());
  for (IRkPlayerLifeCycleCallback* callback : listed) {
    if (m_lifeCycleCallbacks.count(callback)) notice(callback);
  }
}

// Only compares the address, so a pointer to a player already gone may be asked about.
bool RkPlayerInstanceMgr::isPlayerAlive(IRkCorePlayer* player) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_alivePlayers.count(player) != 0;
}

int32_t RkPlayerInstanceMgr::addPlayerLifeCycleCallback(IRkPlayerLifeCycleCallback* callback) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kInstanceMgrTag, "addPlayerLifeCycleCallback, pLifeCycleCallback:%p.",
              static_cast<void*>(callback));
  if (!callback) return RK_ERROR_GENERAL_FAILED;
  // A set keeps one entry per pointer: adding a callback twice also returns 0, it is told once per
  // notice, and a single remove takes it out.
  m_lifeCycleCallbacks.insert(callback);
  return 0;
}

void RkPlayerInstanceMgr::removePlayerLifeCycleCallback(IRkPlayerLifeCycleCallback* callback) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kInstanceMgrTag, "removePlayerLifeCycleCallback, pLifeCycleCallback:%p.",
              static_cast<void*>(callback));
  // Erasing an unknown or null pointer does nothing. Called from another thread during a notice,
  // this waits for the whole walk, so the callback is not running from here once it returns.
  m_lifeCycleCallbacks.erase(callback);
}

size_t RkPlayerInstanceMgr::aliveCount() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_alivePlayers.size();
}
