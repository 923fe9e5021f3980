/*
 * Deletes queued players one after another on a single thread. hand() queues a player and starts
 * the thread on demand; waitIdle() blocks until nothing is queued or being deleted.
 */
#include "media/core/player/RkCorePlayerCleanupThread.h"

#include "media/core/player/IRkCorePlayer.h"
#include "media/core/utils/RkCoreLog.h"

namespace {

constexpr const char* kCleanupTag = "RkCorePlayerCleanup";

}  // namespace

RkCorePlayerCleanupThread& RkCorePlayerCleanupThread::instance() {
  // Never destroyed: the thread may still wait on it while the process exits.
  static RkCorePlayerCleanupThread* const cleanup = new RkCorePlayerCleanupThread();
  return *cleanup;
}

bool RkCorePlayerCleanupThread::hand(IRkCorePlayer* player) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_thread.joinable()) {
    m_thread = RkThread(&RkCorePlayerCleanupThread::threadFunc, this);
    if (!m_thread.joinable()) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kCleanupTag, "cannot start the cleanup thread, player %p stays alive",
                  static_cast<void*>(player));
      return false;
    }
  }
  m_players.push_back(player);
  // The worker and the waitIdle callers share this condition variable, so waking just one could
  // pick a thread whose condition does not hold.
  m_cond.notify_all();
  return true;
}

void RkCorePlayerCleanupThread::waitIdle() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cond.wait(lock, [this] { return m_players.empty() && m_deleting == 0; });
}

void RkCorePlayerCleanupThread::threadFunc() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_cond.wait(lock, [this] { return !m_players.empty(); });
    IRkCorePlayer* player = m_players.front();
    m_players.pop_front();
    // Counted before the mutex is released, so waitIdle does not take an empty queue for idle
    // while its last player is still being deleted.
    ++m_deleting;
    lock.unlock();
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCleanupTag, "deleting player %p", static_cast<void*>(player));
    delete player;
    lock.lock();
    --m_deleting;
    m_cond.notify_all();
  }
}
