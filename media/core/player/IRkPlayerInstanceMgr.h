// The process-wide registry of live core players.
#pragma once

#include <cstdint>

// Tracks which core players exist, passes their construction and destruction on to registered
// callbacks, and lets the holder of a raw player pointer ask whether it is still alive.
class IRkCorePlayer;
class IRkPlayerLifeCycleCallback;

class IRkPlayerInstanceMgr {
 public:
  virtual ~IRkPlayerInstanceMgr() = default;
  virtual void onPlayerWillBeConstructed(IRkCorePlayer* player) = 0;
  virtual void onPlayerWillBeDestructed(IRkCorePlayer* player) = 0;
  virtual bool isPlayerAlive(IRkCorePlayer* player) = 0;
  // 11000001 for a null callback.
  virtual int32_t addPlayerLifeCycleCallback(IRkPlayerLifeCycleCallback* callback) = 0;
  virtual void removePlayerLifeCycleCallback(IRkPlayerLifeCycleCallback* callback) = 0;
};
