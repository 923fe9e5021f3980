// The core's one cleanup thread: deletes the core players that were destroyed
// on their own player thread. Started on first use, it lives as long as the
// process.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "media/core/utils/RkThread.h"

class IRkCorePlayer;

class RkCorePlayerCleanupThread {
 public:
  static RkCorePlayerCleanupThread& instance();

  // False when the thread cannot run; the player is then left alive (a leak
  // rather than a thread joining itself).
  bool hand(IRkCorePlayer* player);
  void waitIdle();

 private:
  RkCorePlayerCleanupThread() = default;
  void threadFunc();

  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::deque<IRkCorePlayer*> m_players;
  int m_deleting = 0;
  RkThread m_thread;
};
