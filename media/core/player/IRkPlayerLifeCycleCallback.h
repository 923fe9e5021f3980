// Told of every core player's construction and destruction by the player
// registry. Holders are never deleted through this interface.
#pragma once

class IRkCorePlayer;

class IRkPlayerLifeCycleCallback {
 public:
  virtual void onPlayerWillBeConstructed(IRkCorePlayer* player) = 0;
  virtual void onPlayerWillBeDestructed(IRkCorePlayer* player) = 0;

 protected:
  ~IRkPlayerLifeCycleCallback() = default;
};
