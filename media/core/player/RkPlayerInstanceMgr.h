// The one registry of live core players: players report themselves from
// their constructor and destructor, life-cycle callbacks hear of both, and
// any thread may ask whether a player pointer still belongs to a live player.
#pragma once

#include <mutex>
#include <set>

#include "media/core/player/IRkPlayerInstanceMgr.h"

class RkPlayerInstanceMgr : public IRkPlayerInstanceMgr {
 public:
  // Created on the first call, never destroyed.
  static RkPlayerInstanceMgr* getInstance();

  RkPlayerInstanceMgr();
  ~RkPlayerInstanceMgr() override;
  RkPlayerInstanceMgr(const RkPlayerInstanceMgr&) = delete;
  RkPlayerInstanceMgr& operator=(const RkPlayerInstanceMgr&) = delete;

  void onPlayerWillBeConstructed(IRkCorePlayer* player) override;
  void onPlayerWillBeDestructed(IRkCorePlayer* player) override;
  bool isPlayerAlive(IRkCorePlayer* player) override;
  int32_t addPlayerLifeCycleCallback(IRkPlayerLifeCycleCallback* callback) override;
  void removePlayerLifeCycleCallback(IRkPlayerLifeCycleCallback* callback) override;

  // The number of live players.
  size_t aliveCount();

 private:
  // Tells every callback registered when the notice starts and still
  // registered at its turn; holds the lock.
  template <class Notice>
  void forEachCallback(const Notice& notice);

  // Recursive: a callback may call back into the registry while notified.
  std::recursive_mutex m_lock;
  std::set<IRkPlayerLifeCycleCallback*> m_lifeCycleCallbacks;
  std::set<IRkCorePlayer*> m_alivePlayers;
};
